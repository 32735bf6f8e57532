// RIFF chunk navigation: four-character codes, descend, ascend and create.
// Every offset is worked out in 64 bits and checked against the file, so a
// hostile size (past the end, near 2^32) cannot move a read or write
// outside the file.
#include <algorithm>
#include <cstring>

#include "corvane/platform/mmio.h"
#include "corvane/platform/memory.h"
#include "platform/mmio/open_files.h"

namespace corvane::platform {

namespace {

using mmio::BufferedFile;
using mmio::InjectedResult;

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool HasFormType(FOURCC id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }

bool WriteU32(BufferedFile& file, std::uint32_t v) {
  std::uint8_t bytes[4];
  StoreU32(bytes, v);
  return file.Write(bytes, 4) == 4;
}

// Whether a chunk header (id, type) is the one the descent looks for.
bool Matches(std::uint32_t flags, const MMCKINFO& wanted, FOURCC id, FOURCC type) {
  if (flags & MMIO_FINDCHUNK) return id == wanted.ckid;
  if (flags & MMIO_FINDRIFF) return id == FOURCC_RIFF && type == wanted.fccType;
  if (flags & MMIO_FINDLIST) return id == FOURCC_LIST && type == wanted.fccType;
  return true;  // no search: the chunk at the current position
}

MMRESULT Descend(BufferedFile& file, MMCKINFO& ck, const MMCKINFO* parent, std::uint32_t flags) {
  // A chunk that is not there is no fault of the system's: the last error
  // is 0 then, and the system's own when a read fails.
  SetLastError(ERROR_SUCCESS);
  // The search ends at the parent's end or the file's, whichever is first.
  std::int64_t end = file.size();
  if (parent) end = std::min(end, std::int64_t{parent->dwDataOffset} + parent->cksize);
  for (;;) {
    const std::int64_t at = file.position();
    if (at + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    std::uint8_t header[12];
    if (file.Read(header, 8) != 8) return MMIOERR_CHUNKNOTFOUND;
    const FOURCC id = LoadU32(header);
    const std::uint32_t size = LoadU32(header + 4);
    FOURCC type = 0;
    std::int64_t dataAt = at + 8;
    // A RIFF or LIST chunk too small for its form type is skipped as a
    // plain chunk, except a file's outer RIFF chunk: a writer that stopped
    // before fixing its size leaves 0 there, and the form type follows all
    // the same.
    const bool typed = HasFormType(id) && (size >= 4 || (parent == nullptr && id == FOURCC_RIFF && at == 0));
    if (typed) {
      // The form type is the first 4 bytes of the chunk's data.
      if (dataAt + 4 > end || file.Read(header + 8, 4) != 4) return MMIOERR_CHUNKNOTFOUND;
      type = LoadU32(header + 8);
    }
    if (Matches(flags, ck, id, type)) {
      ck.ckid = id;
      ck.cksize = size;
      if (typed) ck.fccType = type;
      ck.dwDataOffset = static_cast<std::uint32_t>(dataAt);
      ck.dwFlags = 0;
      return MMSYSERR_NOERROR;
    }
    // Skip the chunk and its pad byte; a chunk that runs past the end
    // leaves nothing behind it to find.
    const std::int64_t next = dataAt + size + (size & 1);
    if (next > end + 1 || !file.Seek(std::min(next, end))) return MMIOERR_CHUNKNOTFOUND;
  }
}

MMRESULT Ascend(BufferedFile& file, MMCKINFO& ck, bool canWrite) {
  const std::int64_t dataAt = ck.dwDataOffset;
  if (ck.dwFlags & MMIO_DIRTY) {
    // A created chunk holds what was written up to the current position.
    const std::int64_t written = file.position() - dataAt;
    if (!canWrite) return MMIOERR_CANNOTWRITE;
    if (written < 0 || written > mmio::kMaxFileOffset || dataAt < 4) return MMIOERR_CANNOTSEEK;
    const std::uint32_t actual = static_cast<std::uint32_t>(written);
    if (actual != ck.cksize) {
      if (!file.Seek(dataAt - 4) || !WriteU32(file, actual)) return MMIOERR_CANNOTWRITE;
      ck.cksize = actual;
    }
    if (!file.Seek(dataAt + actual)) return MMIOERR_CANNOTSEEK;
    if (actual & 1) {
      const std::uint8_t pad = 0;
      if (file.Write(&pad, 1) != 1) return MMIOERR_CANNOTWRITE;
    }
    ck.dwFlags &= ~MMIO_DIRTY;
    return MMSYSERR_NOERROR;
  }
  const std::int64_t end = dataAt + ck.cksize + (ck.cksize & 1);
  if (!file.Seek(end)) return MMIOERR_CANNOTSEEK;
  return MMSYSERR_NOERROR;
}

MMRESULT CreateChunk(BufferedFile& file, MMCKINFO& ck, std::uint32_t flags) {
  FOURCC id = ck.ckid;
  if (flags & MMIO_CREATERIFF) id = FOURCC_RIFF;
  if (flags & MMIO_CREATELIST) id = FOURCC_LIST;
  const std::int64_t at = file.position();
  const bool typed = HasFormType(id);
  std::uint8_t header[12];
  StoreU32(header, id);
  StoreU32(header + 4, ck.cksize);
  StoreU32(header + 8, ck.fccType);
  const std::int64_t length = typed ? 12 : 8;
  if (file.Write(header, length) != length) {
    file.Seek(at);
    return MMIOERR_CANNOTWRITE;
  }
  ck.ckid = id;
  ck.dwDataOffset = static_cast<std::uint32_t>(at + 8);
  ck.dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}

}  // namespace

FOURCC mmioStringToFOURCCA(const char* sz, std::uint32_t uFlags) {
  if (auto r = InjectedResult<std::uint32_t>("mmioStringToFOURCCA")) return *r;
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; sz && i < 4 && sz[i]; ++i) {
    c[i] = sz[i];
    if ((uFlags & MMIO_TOUPPER) && c[i] >= 'a' && c[i] <= 'z') c[i] = static_cast<char>(c[i] - 'a' + 'A');
  }
  return MakeFourCC(c[0], c[1], c[2], c[3]);
}

MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pmmcki, const MMCKINFO* pmmckiParent, std::uint32_t fuDescend) {
  if (auto r = InjectedResult<std::uint32_t>("mmioDescend")) return *r;
  auto f = mmio::FindOpenFile(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!pmmcki) return MMSYSERR_INVALPARAM;
  const std::uint32_t find = fuDescend & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
  if ((fuDescend & ~find) || (find & (find - 1))) return MMSYSERR_INVALFLAG;
  std::lock_guard lock(f->mutex);
  if (!f->canRead) return MMIOERR_CANNOTREAD;
  // A match stands at the chunk's data; a failed search where it stopped.
  return Descend(f->file, *pmmcki, pmmckiParent, fuDescend);
}

MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pmmcki, std::uint32_t fuAscend) {
  if (auto r = InjectedResult<std::uint32_t>("mmioAscend")) return *r;
  auto f = mmio::FindOpenFile(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!pmmcki) return MMSYSERR_INVALPARAM;
  if (fuAscend != 0) return MMSYSERR_INVALFLAG;
  std::lock_guard lock(f->mutex);
  return Ascend(f->file, *pmmcki, f->canWrite);
}

MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* pmmcki, std::uint32_t fuCreate) {
  if (auto r = InjectedResult<std::uint32_t>("mmioCreateChunk")) return *r;
  auto f = mmio::FindOpenFile(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!pmmcki) return MMSYSERR_INVALPARAM;
  if ((fuCreate & ~(MMIO_CREATERIFF | MMIO_CREATELIST)) || fuCreate == (MMIO_CREATERIFF | MMIO_CREATELIST))
    return MMSYSERR_INVALFLAG;
  std::lock_guard lock(f->mutex);
  if (!f->canWrite) return MMIOERR_CANNOTWRITE;
  return CreateChunk(f->file, *pmmcki, fuCreate);
}

}  // namespace corvane::platform
