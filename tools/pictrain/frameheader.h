// What a frame file's own header says: its format, its depth before any
// widening, and, for a kind the module does not read, the reason in the
// file format's own terms ("TIFF compression 7 (JPEG) is not read").
#pragma once

#include <string>

struct FileHeader {
  int nErrno = 0;          // the system's reason the file could not be opened, or 0
  std::string strFormat;   // "BMP", "BMP RLE8", "PCX", "GIF", "TIFF LZW"; empty when not told
  int cBits = 0;           // the file's own bits per pixel; 0 when not told
  std::string strReason;   // why the header rules the file out, or empty
};

// Reads the header of strPath; never fails (what it cannot tell stays empty).
FileHeader ReadFileHeader(const std::string& strPath);
