// The location property's set, get and declaration.
#include "location.h"

// Declares, stores and reads the location string for both elements; each element owns its string
// and frees it in finalize.
void InstallLocationProperty(GObjectClass* pobjclass, guint propId, const char* szNick, const char* szBlurb) {
  g_object_class_install_property(
      pobjclass, propId,
      g_param_spec_string("location", szNick, szBlurb, nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

void SetLocationProperty(GstElement* pelem, const char* szElement, gchar** pszLocation, const GValue* pvalue) {
  const GstState state = GST_STATE(pelem);
  if (state != GST_STATE_NULL && state != GST_STATE_READY) {
    g_warning("%s: location can be changed only in the NULL or READY state", szElement);
    return;
  }
  GST_OBJECT_LOCK(pelem);
  // Freeing and replacing under one lock keeps LocationOf from copying a freed string. A null
  // value leaves the location unset.
  g_free(*pszLocation);
  *pszLocation = g_value_dup_string(pvalue);
  GST_OBJECT_UNLOCK(pelem);
}

std::string LocationOf(GstElement* pelem, gchar* const* pszLocation) {
  GST_OBJECT_LOCK(pelem);
  // Copied while locked, so the caller's string outlives a later change.
  std::string strLocation = *pszLocation != nullptr ? *pszLocation : "";
  GST_OBJECT_UNLOCK(pelem);
  return strLocation;
}
