// Our side of the benchmark, driven as a host drives it: libpictrain.so
// loaded through the hosts' helper (pictrain/host.h), a handler object from
// its class factory, and the IAVIFile and IAVIStream calls a host makes to
// read one frame file or to write one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictrain/host.h"

using pictrain::ResultName;

class OurModule {
 public:
  OurModule() = default;
  OurModule(const OurModule&) = delete;
  OurModule& operator=(const OurModule&) = delete;
  ~OurModule();

  // False with *pstrError when the module or its factory cannot be had.
  bool Load(const std::string& strPath, std::string* pstrError);

  // Open(OF_READ), GetStream, ReadFormat and Read of frame 0, then Release:
  // the packed DIB in *pformat and *pbits (grown, never shrunk, so that a
  // loop measures the module and not the allocator).
  HRESULT ReadFrame(const std::string& strFile, std::vector<std::uint8_t>* pformat,
                    std::vector<std::uint8_t>* pbits);

  // Open(OF_CREATE | OF_WRITE), CreateStream, SetFormat and Write of one
  // frame, then Release, which leaves the file written.
  HRESULT WriteFrame(const std::string& strFile, const std::vector<std::uint8_t>& format,
                     const std::vector<std::uint8_t>& bits);

 private:
  pictrain::Module m_module;
  // One factory for every object: the loops time the objects, not the factory.
  IClassFactory* m_pfactory = nullptr;
};
