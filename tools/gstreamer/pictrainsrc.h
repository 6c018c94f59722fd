// pictrainsrc: a sequence of numbered frame files, read through the module,
// as raw video.
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS
#define GST_TYPE_PICTRAIN_SRC (gst_pictrain_src_get_type())
G_DECLARE_FINAL_TYPE(GstPictrainSrc, gst_pictrain_src, GST, PICTRAIN_SRC, GstPushSrc)
G_END_DECLS
