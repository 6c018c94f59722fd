// JPEG strips and tiles (Compression 7) through libjpeg-turbo: the tables
// of JPEGTables read first, then the chunk's own stream, decoded to 8-bit
// rows with the colour conversion done by the library, as libtiff asks it
// to (YCbCr to RGB for PhotometricInterpretation 6). Only this file calls
// the JPEG library.
#include <csetjmp>
#include <cstdio>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"
// After the platform's types: the library defines TRUE and FALSE as macros
// where they are not defined yet (and needs size_t and FILE first).
#include <jpeglib.h>
#include <jerror.h>

namespace {

// The library reports a fatal error through error_exit, which must not
// return: it jumps back to the decoder with the message kept.
struct JPEGERROR {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char szMessage[JMSG_LENGTH_MAX];
  bool fEndedEarly;  // the library's warning that the stream ran out
};

void ExitJPEG(j_common_ptr cinfo) {
  JPEGERROR* perr = reinterpret_cast<JPEGERROR*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, perr->szMessage);
  std::longjmp(perr->jump, 1);
}

// Warnings are not printed; the one that matters, data ending before the
// last row (which the library fills with grey), is remembered.
void WarnJPEG(j_common_ptr cinfo, int iLevel) {
  if (iLevel < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
    reinterpret_cast<JPEGERROR*>(cinfo->err)->fEndedEarly = true;
}

void SilenceJPEG(j_common_ptr) {}

}  // namespace

HRESULT DecodeTIFFJPEG(const TIFFJPEGCHUNK& chunk, const BYTE* pbIn, DWORD cbIn, BYTE* pbOut) {
  // No object with a destructor lives in this function: the library's
  // errors arrive by longjmp.
  jpeg_decompress_struct cinfo;
  JPEGERROR err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ExitJPEG;
  err.mgr.emit_message = WarnJPEG;
  err.mgr.output_message = SilenceJPEG;
  err.fEndedEarly = false;
  err.szMessage[0] = '\0';
  HRESULT hr = AVIERR_OK;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return FailWith(AVIERR_BADFORMAT, "TIFF JPEG data is damaged: %s", err.szMessage);
  }
  jpeg_create_decompress(&cinfo);
  if (chunk.cbTables > 0) {
    jpeg_mem_src(&cinfo, chunk.pbTables, chunk.cbTables);
    // The tables alone, kept for the chunk's stream (an abbreviated one).
    jpeg_read_header(&cinfo, FALSE);
  }
  jpeg_mem_src(&cinfo, pbIn, cbIn);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    hr = FailWith(AVIERR_BADFORMAT, "TIFF JPEG chunk holds no image");
  } else if (cinfo.progressive_mode || cinfo.arith_code) {
    // Either may code a block in under two bits, beyond the stated bound.
    hr = FailWith(AVIERR_BADFORMAT, "TIFF JPEG chunk is %s, which is not read (baseline and extended Huffman)",
                  cinfo.progressive_mode ? "progressive" : "arithmetic-coded");
  } else if (cinfo.data_precision != 8) {
    hr = FailWith(AVIERR_BADFORMAT, "TIFF JPEG chunk of %d-bit samples is not read (8)", cinfo.data_precision);
  } else if (cinfo.image_width != chunk.cWidth || cinfo.image_height < chunk.cRows ||
             cinfo.image_height > chunk.cRowsMax || cinfo.num_components != chunk.cComponents) {
    hr = FailWith(AVIERR_BADFORMAT,
                  "TIFF JPEG chunk is %u x %u pixels of %d components where the directory has %u x %u of %u",
                  cinfo.image_width, cinfo.image_height, cinfo.num_components, chunk.cWidth, chunk.cRows,
                  chunk.cComponents);
  }
  if (hr != AVIERR_OK) {
    jpeg_destroy_decompress(&cinfo);
    return hr;
  }
  switch (chunk.colorSpace) {
    case kTIFFJPEGGrey:
      cinfo.jpeg_color_space = JCS_GRAYSCALE;
      cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case kTIFFJPEGYCbCr:
      cinfo.jpeg_color_space = JCS_YCbCr;
      cinfo.out_color_space = JCS_RGB;
      break;
    case kTIFFJPEGRGB:
      cinfo.jpeg_color_space = JCS_RGB;
      cinfo.out_color_space = JCS_RGB;
      break;
    case kTIFFJPEGYCbCrAsStored:
      cinfo.jpeg_color_space = JCS_YCbCr;
      cinfo.out_color_space = JCS_YCbCr;
      cinfo.do_fancy_upsampling = FALSE;
      break;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t cbRow = std::size_t{chunk.cWidth} * chunk.cComponents;
  while (cinfo.output_scanline < chunk.cRows) {
    JSAMPROW row = pbOut + cinfo.output_scanline * cbRow;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // The rows past the image's last (of a tile or a last strip) are not
  // decoded; the stream is left there.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.fEndedEarly) return FailWith(AVIERR_FILEREAD, "TIFF JPEG data ends before the chunk's last row");
  return AVIERR_OK;
}
