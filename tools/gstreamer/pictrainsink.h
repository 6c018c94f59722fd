// pictrainsink: raw video written through the module as numbered frame files.
#pragma once

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

G_BEGIN_DECLS
#define GST_TYPE_PICTRAIN_SINK (gst_pictrain_sink_get_type())
G_DECLARE_FINAL_TYPE(GstPictrainSink, gst_pictrain_sink, GST, PICTRAIN_SINK, GstBaseSink)
G_END_DECLS
