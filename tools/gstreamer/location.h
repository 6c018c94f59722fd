// The location property both elements have: the name of a frame file, kept
// as a string under the element's object lock and changed only while the
// element is stopped (NULL or READY), since a started element has its
// sequence open.
#pragma once

#include <gst/gst.h>

#include <string>

// Installs the string property "location" as propId, read and written.
void InstallLocationProperty(GObjectClass* pobjclass, guint propId, const char* szNick, const char* szBlurb);

// Sets *pszLocation from the value under pelem's object lock; while pelem
// is started, warns (szElement naming it) and leaves the location as it is.
void SetLocationProperty(GstElement* pelem, const char* szElement, gchar** pszLocation, const GValue* pvalue);

// The location, read under pelem's object lock; empty when none is set.
std::string LocationOf(GstElement* pelem, gchar* const* pszLocation);
