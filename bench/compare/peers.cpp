// The installed peers, in a fixed order: libavcodec, libtiff, giflib.
#include "peers.h"

// Each call appends to the same vector, so the order of the calls is the order of the peers. With
// none of the macros defined, the vector comes back empty.
Decoders PeerDecodersFor(FileKind kind) {
  Decoders v;
#ifdef PICTRAIN_HAVE_LIBAV
  AddLibavDecoders(kind, &v);
#endif
#ifdef PICTRAIN_HAVE_LIBTIFF
  AddLibtiffDecoders(kind, &v);
#endif
#ifdef PICTRAIN_HAVE_GIFLIB
  AddGiflibDecoders(kind, &v);
#endif
  (void)kind;
  return v;
}

Encoders PeerEncodersFor(FileKind kind) {
  Encoders v;
#ifdef PICTRAIN_HAVE_LIBAV
  AddLibavEncoders(kind, &v);
#endif
#ifdef PICTRAIN_HAVE_LIBTIFF
  AddLibtiffEncoders(kind, &v);
#endif
#ifdef PICTRAIN_HAVE_GIFLIB
  AddGiflibEncoders(kind, &v);
#endif
  (void)kind;
  return v;
}
