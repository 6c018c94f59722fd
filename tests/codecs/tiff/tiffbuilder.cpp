#include "codecs/tiff/tiffbuilder.h"

#include <algorithm>
#include <map>

#include "codecs/tiff/tiff.h"

Bytes TiffBuilder::U16(DWORD v) const { return m_fBig ? Be16(v) : Le16(v); }

Bytes TiffBuilder::U32(DWORD v) const { return m_fBig ? Be32(v) : Le32(v); }

Bytes TiffBuilder::U64(std::uint64_t v) const {
  Bytes high = U32(static_cast<DWORD>(v >> 32)), low = U32(static_cast<DWORD>(v));
  Bytes out = m_fBig ? high : low;
  const Bytes& second = m_fBig ? low : high;
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

DWORD TiffBuilder::Data(const Bytes& bytes) {
  DWORD off = static_cast<DWORD>(m_data.size());
  m_data.insert(m_data.end(), bytes.begin(), bytes.end());
  return off;
}

DWORD TiffBuilder::Shorts(const std::vector<DWORD>& values) {
  Bytes b;
  for (DWORD v : values) {
    Bytes e = U16(v);
    b.insert(b.end(), e.begin(), e.end());
  }
  return Data(b);
}

DWORD TiffBuilder::Longs(const std::vector<DWORD>& values) {
  Bytes b;
  for (DWORD v : values) {
    Bytes e = U32(v);
    b.insert(b.end(), e.begin(), e.end());
  }
  return Data(b);
}

TiffBuilder& TiffBuilder::Short(WORD tag, const std::vector<DWORD>& values) {
  m_entries.push_back({tag, kShort, static_cast<DWORD>(values.size()), values, 0});
  return *this;
}

TiffBuilder& TiffBuilder::Long(WORD tag, const std::vector<DWORD>& values) {
  m_entries.push_back({tag, kLong, static_cast<DWORD>(values.size()), values, 0});
  return *this;
}

TiffBuilder& TiffBuilder::Raw(WORD tag, WORD type, DWORD count, DWORD value) {
  m_entries.push_back({tag, type, count, {}, value});
  return *this;
}

Bytes TiffBuilder::Build(std::optional<DWORD> dirOffset) const {
  TiffBuilder b = *this;
  const size_t cbField = m_fBigTIFF ? 8 : 4;
  auto isChunkTable = [](WORD tag) { return tag == 273 || tag == 279 || tag == 324 || tag == 325; };
  // Values that do not fit their entry go after the data.
  std::vector<Bytes> fields;
  std::vector<WORD> types;
  for (const Entry& e : m_entries) {
    Bytes field;
    const bool fLong8 = m_fBigTIFF && e.type == kLong && !e.values.empty() && isChunkTable(e.tag);
    const WORD type = fLong8 ? 16 : e.type;
    const DWORD size = type == kShort ? 2 : type == 16 ? 8 : 4;
    auto element = [&](DWORD v) { return type == kShort ? U16(v) : type == 16 ? U64(v) : U32(v); };
    if (e.values.empty()) {
      field = m_fBigTIFF ? U64(e.rawValue) : U32(e.rawValue);
    } else if (e.values.size() * size <= cbField) {
      for (DWORD v : e.values) {
        Bytes x = element(v);
        field.insert(field.end(), x.begin(), x.end());
      }
      field.resize(cbField, 0);
    } else {
      Bytes block;
      for (DWORD v : e.values) {
        Bytes x = element(v);
        block.insert(block.end(), x.begin(), x.end());
      }
      const DWORD at = b.Data(block);
      field = m_fBigTIFF ? U64(at) : U32(at);
    }
    fields.push_back(field);
    types.push_back(type);
  }
  Bytes out = b.m_data;
  const DWORD dir = static_cast<DWORD>(out.size());
  out[0] = out[1] = m_fBig ? 'M' : 'I';
  auto put = [&out](size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), out.begin() + long(at)); };
  put(2, U16(m_fBigTIFF ? 43 : 42));
  if (m_fBigTIFF) {
    put(4, U16(8));
    put(6, U16(0));
    put(8, U64(dirOffset.value_or(dir)));
  } else {
    put(4, U32(dirOffset.value_or(dir)));
  }
  auto append = [&out](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
  append(m_fBigTIFF ? U64(m_entries.size()) : U16(static_cast<DWORD>(m_entries.size())));
  for (size_t i = 0; i < m_entries.size(); i++) {
    append(U16(m_entries[i].tag));
    append(U16(types[i]));
    append(m_fBigTIFF ? U64(m_entries[i].count) : U32(m_entries[i].count));
    append(fields[i]);
  }
  append(m_fBigTIFF ? U64(0) : U32(0));
  return out;
}

Bytes PackCodes(const std::vector<int>& codes, bool fLate) {
  Bytes out;
  unsigned long acc = 0;
  int bits = 0;
  int next = 257, width = 9;
  for (int code : codes) {
    acc = (acc << width) | static_cast<unsigned>(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<BYTE>(acc >> bits));
    }
    if (code == 256) {
      next = 257;
      width = 9;
    } else if (code != 257) {
      next++;
      const int limit = (1 << width) - 1;
      if ((fLate ? next > limit : next == limit) && width < 12) width++;
    }
  }
  if (bits > 0) out.push_back(static_cast<BYTE>(acc << (8 - bits)));
  return out;
}

Bytes PackCodesOldStyle(const std::vector<int>& codes) {
  Bytes out;
  unsigned long acc = 0;
  int bits = 0;
  int next = 257, width = 9;
  for (int code : codes) {
    acc |= static_cast<unsigned long>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<BYTE>(acc));
      acc >>= 8;
      bits -= 8;
    }
    if (code == 256) {
      next = 257;
      width = 9;
    } else if (code != 257) {
      next++;
      if (next >= (1 << width) && width < 12) width++;
    }
  }
  if (bits > 0) out.push_back(static_cast<BYTE>(acc));
  return out;
}

std::vector<int> LzwCodes(const Bytes& data, int maxCodes) {
  std::vector<int> codes{256};
  std::map<std::pair<int, int>, int> dict;
  int next = 258, cCodes = 0;
  int w = -1;
  for (BYTE c : data) {
    if (w < 0) {
      w = c;
      continue;
    }
    auto it = dict.find({w, c});
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    codes.push_back(w);
    cCodes++;
    if (cCodes == maxCodes) {
      codes.push_back(256);
      dict.clear();
      next = 258;
      cCodes = 0;
    } else {
      if (next < 4096) dict[{w, c}] = next++;
    }
    w = c;
  }
  if (w >= 0) codes.push_back(w);
  codes.push_back(257);
  return codes;
}

Bytes LzwEncode(const Bytes& data, int maxCodes) { return PackCodes(LzwCodes(data, maxCodes)); }

DWORD TiffRowSize(const TiffLayout& layout) {
  return (layout.width * layout.bitsPerSample * layout.samplesPerPixel + 7) / 8;
}

Bytes BuildTiff(bool fBig, const TiffLayout& layout) {
  TiffBuilder b(fBig);
  std::vector<Bytes> strips = layout.strips;
  const DWORD rowSize = TiffRowSize(layout);
  if (strips.empty()) {
    const DWORD rps = layout.rowsPerStrip == 0 ? layout.height : layout.rowsPerStrip;
    for (DWORD y = 0; y < layout.height; y += rps) {
      const DWORD n = std::min(rps, layout.height - y);
      const size_t from = std::min<size_t>(layout.rows.size(), size_t{y} * rowSize);
      const size_t to = std::min<size_t>(layout.rows.size(), size_t{y + n} * rowSize);
      Bytes strip(layout.rows.begin() + static_cast<long>(from), layout.rows.begin() + static_cast<long>(to));
      strips.push_back(layout.compression == 5 ? LzwEncode(strip) : strip);
    }
  }
  std::vector<DWORD> offsets, counts;
  for (const Bytes& s : strips) {
    offsets.push_back(b.Data(s));
    counts.push_back(static_cast<DWORD>(s.size()));
  }
  DWORD colorMap = layout.colorMap.empty() ? 0 : b.Shorts(layout.colorMap);
  auto omitted = [&](WORD tag) { return std::find(layout.omit.begin(), layout.omit.end(), tag) != layout.omit.end(); };
  auto add = [&](WORD tag, std::function<void()> fn) {
    if (!omitted(tag)) fn();
  };
  add(256, [&] { layout.width > 0xFFFF ? b.Long(256, {layout.width}) : b.Short(256, {layout.width}); });
  add(257, [&] { layout.height > 0xFFFF ? b.Long(257, {layout.height}) : b.Short(257, {layout.height}); });
  add(258, [&] { b.Short(258, std::vector<DWORD>(layout.samplesPerPixel, layout.bitsPerSample)); });
  add(259, [&] { b.Short(259, {layout.compression}); });
  if (layout.photometric >= 0) add(262, [&] { b.Short(262, {static_cast<DWORD>(layout.photometric)}); });
  add(273, [&] { layout.shortOffsets ? b.Short(273, offsets) : b.Long(273, offsets); });
  add(277, [&] { b.Short(277, {layout.samplesPerPixel}); });
  if (layout.rowsPerStrip != 0 && layout.rowsPerStripTag) add(278, [&] { b.Long(278, {layout.rowsPerStrip}); });
  add(279, [&] { b.Long(279, counts); });
  add(284, [&] { b.Short(284, {1}); });
  if (colorMap != 0) add(320, [&] { b.Raw(320, kShort, static_cast<DWORD>(layout.colorMap.size()), colorMap); });
  if (layout.extra) layout.extra(b);
  return b.Build();
}

void ExpectReadFaultWalks(const Bytes& file, long cFiles, long cBlocks) {
  const struct {
    PLATFORMSERVICE svc;
    HRESULT hr;
  } walks[] = {{SVC_ALLOC, AVIERR_MEMORY}, {SVC_READ, AVIERR_FILEREAD}, {SVC_SEEK, AVIERR_FILEREAD}};
  for (const auto& w : walks) {
    long cFaults = 0;
    WalkFaults(
        w.svc,
        [&] {
          TestFrame f;
          return ReadFromBytes(ReadTIFF, file, &f);
        },
        [&](long n, HRESULT hr) {
          cFaults++;
          EXPECT_EQ(HexResult(hr), HexResult(w.hr)) << "fault " << n << " of service " << w.svc;
          EXPECT_EQ(PlatformOpenFiles(), cFiles);
          EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
        });
    EXPECT_GT(cFaults, 0);
  }
}
