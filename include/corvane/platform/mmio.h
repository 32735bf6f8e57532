// Multimedia file I/O over real files: buffered reading and writing, and
// navigation of RIFF chunks (descend into a chunk, ascend out of it, create
// one). File names are 8-bit Windows-1252 text. Offsets are 32-bit signed,
// so files are limited to 2 GiB - 1 bytes.
//
// Reading never goes past the end of the file or the caller's buffer: a
// read at or past the end returns what is there (0 at the end). A chunk's
// declared size is reported as it stands in the file; a search that would
// have to cross a chunk running past the end of the file (or of its parent)
// ends with MMIOERR_CHUNKNOTFOUND.
#pragma once

#include <cstdint>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END: the origins of mmioSeek

#include "corvane/platform/mmsystem.h"

namespace corvane::platform {

using HMMIO = std::uint32_t;
using FOURCC = std::uint32_t;

// mmioOpenA flags.
inline constexpr std::uint32_t MMIO_READ = 0x00000000;
inline constexpr std::uint32_t MMIO_WRITE = 0x00000001;
inline constexpr std::uint32_t MMIO_READWRITE = 0x00000002;
inline constexpr std::uint32_t MMIO_COMPAT = 0x00000000;
inline constexpr std::uint32_t MMIO_EXCLUSIVE = 0x00000010;
inline constexpr std::uint32_t MMIO_DENYWRITE = 0x00000020;
inline constexpr std::uint32_t MMIO_DENYREAD = 0x00000030;
inline constexpr std::uint32_t MMIO_DENYNONE = 0x00000040;
inline constexpr std::uint32_t MMIO_CREATE = 0x00001000;
inline constexpr std::uint32_t MMIO_ALLOCBUF = 0x00010000;

// mmioStringToFOURCCA flag.
inline constexpr std::uint32_t MMIO_TOUPPER = 0x0010;

// mmioDescend flags.
inline constexpr std::uint32_t MMIO_FINDCHUNK = 0x0010;
inline constexpr std::uint32_t MMIO_FINDRIFF = 0x0020;
inline constexpr std::uint32_t MMIO_FINDLIST = 0x0040;

// mmioCreateChunk flags.
inline constexpr std::uint32_t MMIO_CREATERIFF = 0x0020;
inline constexpr std::uint32_t MMIO_CREATELIST = 0x0040;

// MMCKINFO.dwFlags: the chunk was created by mmioCreateChunk and its size
// is fixed on ascent.
inline constexpr std::uint32_t MMIO_DIRTY = 0x10000000;

// Default size of the buffer of a file opened with MMIO_ALLOCBUF.
inline constexpr std::int32_t MMIO_DEFAULTBUFFER = 8192;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<std::uint8_t>(a)) |
         static_cast<FOURCC>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<FOURCC>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<FOURCC>(static_cast<std::uint8_t>(d)) << 24;
}
inline constexpr FOURCC FOURCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = MakeFourCC('L', 'I', 'S', 'T');

// The chunk record (20 bytes).
struct MMCKINFO {
  FOURCC ckid;
  std::uint32_t cksize;        // declared size of the chunk's data
  FOURCC fccType;              // form or list type of a RIFF or LIST chunk
  std::uint32_t dwDataOffset;  // file offset of the data (of the form type for RIFF/LIST)
  std::uint32_t dwFlags;       // MMIO_DIRTY for a created chunk
};
static_assert(sizeof(MMCKINFO) == 20);

// The file information record of mmioOpenA. Callers hand it zero-filled,
// or not at all. Honoured on entry: cchBuffer (buffer size with
// MMIO_ALLOCBUF; 0 for the default). Custom I/O procedures and caller
// buffers are not supported (fccIOProc, pIOProc and pchBuffer must be 0).
// Filled on return: wErrorRet (0 or an MMIOERR_ code), hmmio, dwFlags (the
// open flags).
struct MMIOINFO {
  std::uint32_t dwFlags;
  FOURCC fccIOProc;
  void* pIOProc;
  std::uint32_t wErrorRet;
  std::uintptr_t htask;
  std::int32_t cchBuffer;
  char* pchBuffer;
  char* pchNext;
  char* pchEndRead;
  char* pchEndWrite;
  std::int32_t lBufOffset;
  std::int32_t lDiskOffset;
  std::uint32_t adwInfo[3];
  std::uint32_t dwReserved1;
  std::uint32_t dwReserved2;
  HMMIO hmmio;
};

// Opens a file: MMIO_READ, MMIO_WRITE or MMIO_READWRITE, optionally with
// MMIO_CREATE (create or truncate) and MMIO_ALLOCBUF; the sharing flags are
// accepted and have no effect. 0 on failure, the reason in
// pmmioinfo->wErrorRet when a record is given.
HMMIO mmioOpenA(const char* pszFileName, MMIOINFO* pmmioinfo, std::uint32_t fdwOpen);

// The four-character code of a text: its first four characters, padded
// with blanks; upper-cased with MMIO_TOUPPER.
FOURCC mmioStringToFOURCCA(const char* sz, std::uint32_t uFlags);

// Reads the chunk header at the current position into *pmmcki and moves to
// the chunk's data (past the form type of a RIFF or LIST chunk). With
// MMIO_FINDCHUNK, MMIO_FINDRIFF or MMIO_FINDLIST, searches forward from the
// current position for the chunk with pmmcki->ckid (or a RIFF/LIST chunk
// with pmmcki->fccType), within the parent when one is given.
MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pmmcki, const MMCKINFO* pmmckiParent, std::uint32_t fuDescend);

// Leaves a chunk: moves past its end and its pad byte. For a chunk created
// by mmioCreateChunk, first rewrites its size field with the bytes up to the
// current position when that differs from the declared size, and writes a
// zero pad byte after an odd size.
MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pmmcki, std::uint32_t fuAscend);

// Writes a chunk header at the current position with pmmcki->ckid (or
// "RIFF"/"LIST" and pmmcki->fccType) and the declared pmmcki->cksize, and
// marks the record MMIO_DIRTY.
MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* pmmcki, std::uint32_t fuCreate);

// Bytes read (0 at the end of the file), -1 on error.
std::int32_t mmioRead(HMMIO hmmio, char* pch, std::int32_t cch);
// Bytes written, -1 on error.
std::int32_t mmioWrite(HMMIO hmmio, const char* pch, std::int32_t cch);
// The new offset, -1 on error. A position past the end of the file is
// allowed; reading there gives 0 bytes, writing there fills the gap with
// zeros.
std::int32_t mmioSeek(HMMIO hmmio, std::int32_t lOffset, int iOrigin);
// Writes what is buffered to the file (fuFlush must be 0); the file stays
// open. MMIOERR_CANNOTWRITE when the buffer could not be written.
MMRESULT mmioFlush(HMMIO hmmio, std::uint32_t fuFlush);
// Writes what is buffered and closes the file. MMIOERR_CANNOTWRITE when
// the buffer could not be written (the file is closed all the same).
MMRESULT mmioClose(HMMIO hmmio, std::uint32_t fuClose);

}  // namespace corvane::platform
