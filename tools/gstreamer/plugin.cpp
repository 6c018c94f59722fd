// The plugin gstpictrain: its two elements, registered when GStreamer loads
// libgstpictrain.so. The module itself is loaded only when an element starts.
#include <gst/gst.h>

#include "pictrainsink.h"
#include "pictrainsrc.h"

#ifndef PACKAGE
#define PACKAGE "pictrain"
#endif
// The project states no licence of its own yet; GStreamer shows this word.
#ifndef PICTRAIN_PLUGIN_LICENSE
#define PICTRAIN_PLUGIN_LICENSE "unknown"
#endif
#ifndef PICTRAIN_VERSION
#define PICTRAIN_VERSION "0.0.0"
#endif

static gboolean PluginInit(GstPlugin* pplugin) {
  if (!gst_element_register(pplugin, "pictrainsrc", GST_RANK_NONE, GST_TYPE_PICTRAIN_SRC)) return FALSE;
  return gst_element_register(pplugin, "pictrainsink", GST_RANK_NONE, GST_TYPE_PICTRAIN_SINK);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, pictrain,
                  "Numbered frame files (BMP, PCX, GIF, TIFF) as video, through the PICTRAIN module", PluginInit,
                  PICTRAIN_VERSION, PICTRAIN_PLUGIN_LICENSE, "pictrain", "pictrain")
