// Opening, reading, writing, seeking and closing multimedia files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "corvane/platform/memory.h"
#include "corvane/platform/mmio.h"
#include "corvane/text.h"
#include "platform/mmio/open_files.h"

namespace corvane::platform {

namespace {

using mmio::FindOpenFile;
using mmio::InjectedResult;
using mmio::OpenFile;

// Covers the access mode. The value 3 itself is no valid mode and mmioOpenA refuses it.
constexpr std::uint32_t kAccessMask = 0x3;
// Share flags are accepted but do not affect how the file is opened.
constexpr std::uint32_t kShareMask = 0x70;
// The largest buffer a caller may ask for; a larger cchBuffer is refused, not reduced.
constexpr std::int32_t kMaxBuffer = 16 * 1024 * 1024;

// Last-error values for the failures of open.
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
constexpr std::uint32_t kErrorAccessDenied = 5;

// File names are Windows-1252 text; the file system takes UTF-8.
std::string FileSystemName(const char* name) { return text::AnsiToUtf8(name); }

// Tests the part before the last slash: "/a/b.wav" checks "/a". A name without a slash lies in the
// current folder, and for "/b.wav" the root is named outright because the part before the slash is
// empty.
bool FolderExists(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  struct stat st {};
  return ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One failure in its two forms: code goes to wErrorRet, lastError to SetLastError.
struct OpenFailure {
  MMRESULT code;
  std::uint32_t lastError;
};

OpenFailure FailureOf(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      // ENOENT is reported for a missing file and for a missing folder alike, so the folder is
      // checked to tell them apart.
      return FolderExists(path) ? OpenFailure{MMIOERR_FILENOTFOUND, kErrorFileNotFound}
                                : OpenFailure{MMIOERR_PATHNOTFOUND, kErrorPathNotFound};
    case ENOTDIR: return {MMIOERR_PATHNOTFOUND, kErrorPathNotFound};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return {MMIOERR_ACCESSDENIED, kErrorAccessDenied};
    case EMFILE:
    case ENFILE: return {MMIOERR_TOOMANYOPENFILES, kErrorTooManyOpenFiles};
    // Other errors keep their errno value as the last error, which SystemErrorText can turn into
    // text.
    default: return {MMIOERR_CANNOTOPEN, static_cast<std::uint32_t>(error)};
  }
}

// Returns 0, the failed handle, so that mmioOpenA can return the call directly. info may be null.
HMMIO FailOpen(MMIOINFO* info, MMRESULT code, std::uint32_t lastError) {
  if (info) {
    info->wErrorRet = code;
    info->hmmio = 0;
  }
  SetLastError(lastError);
  return 0;
}

}  // namespace

// Arguments are checked before the file is touched, because opening with MMIO_CREATE empties an
// existing file. On failure the result is 0, with the reason in wErrorRet when an info block is
// given.
HMMIO mmioOpenA(const char* pszFileName, MMIOINFO* pmmioinfo, std::uint32_t fdwOpen) {
  if (auto r = InjectedResult<std::uint32_t>("mmioOpenA")) {
    if (pmmioinfo && *r == 0) pmmioinfo->wErrorRet = MMIOERR_CANNOTOPEN;
    return *r;
  }
  const std::uint32_t access = fdwOpen & kAccessMask;
  if (access == kAccessMask || (fdwOpen & ~(kAccessMask | kShareMask | MMIO_CREATE | MMIO_ALLOCBUF)))
    return FailOpen(pmmioinfo, MMSYSERR_INVALFLAG, ERROR_INVALID_PARAMETER);
  if (!pszFileName || !*pszFileName) return FailOpen(pmmioinfo, MMIOERR_FILENOTFOUND, kErrorFileNotFound);
  std::int32_t bufferSize = 0;
  if (pmmioinfo) {
    // Custom I/O procedures and buffers supplied by the caller are refused rather than ignored.
    if (pmmioinfo->fccIOProc || pmmioinfo->pIOProc || pmmioinfo->pchBuffer)
      return FailOpen(pmmioinfo, MMSYSERR_NOTSUPPORTED, ERROR_INVALID_PARAMETER);
    if (pmmioinfo->cchBuffer < 0 || pmmioinfo->cchBuffer > kMaxBuffer)
      return FailOpen(pmmioinfo, MMSYSERR_INVALPARAM, ERROR_INVALID_PARAMETER);
    bufferSize = pmmioinfo->cchBuffer;
  }
  const bool canRead = access != MMIO_WRITE;
  const bool canWrite = access != MMIO_READ;
  // Reading is always buffered (it cannot be told apart from outside);
  // writing only when asked, so unbuffered writes reach the file at once.
  std::size_t buffer = 0;
  // MMIO_ALLOCBUF with cchBuffer 4096 gives 4096 bytes and with 0 the default size; a file opened
  // for writing without the flag gets 0, which means unbuffered.
  if ((fdwOpen & MMIO_ALLOCBUF) || !canWrite) buffer = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : MMIO_DEFAULTBUFFER;

  // Write-only access still opens for both, since canRead enforces the mode later. MMIO_CREATE
  // needs a writable descriptor even for reading, because POSIX leaves O_TRUNC with O_RDONLY
  // undefined.
  int flags = O_CLOEXEC | (canWrite || (fdwOpen & MMIO_CREATE) ? O_RDWR : O_RDONLY);
  if (fdwOpen & MMIO_CREATE) flags |= O_CREAT | O_TRUNC;
  const std::string path = FileSystemName(pszFileName);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const OpenFailure f = FailureOf(errno, path);
    return FailOpen(pmmioinfo, f.code, f.lastError);
  }
  // Only regular files of up to 2 GiB - 1 bytes: a folder or a device is
  // refused as access denied, a longer file as one that cannot be opened.
  struct stat st {};
  // Examines the open descriptor, not the name, so the file checked is the one that will be used.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FailOpen(pmmioinfo, MMIOERR_ACCESSDENIED, kErrorAccessDenied);
  }
  if (st.st_size > mmio::kMaxFileOffset) {
    ::close(fd);
    return FailOpen(pmmioinfo, MMIOERR_CANNOTOPEN, ERROR_INVALID_PARAMETER);
  }
  // Files opened purely for reading go through ShareForReading. BufferedFile passes explicit
  // offsets to the system, so users of one descriptor do not move each other's position.
  auto descriptor = canWrite || (fdwOpen & MMIO_CREATE) ? std::make_shared<mmio::FileDescriptor>(fd, false)
                                                         : mmio::ShareForReading(fd);
  const HMMIO h =
      mmio::AddOpenFile(std::make_shared<OpenFile>(std::move(descriptor), buffer, st.st_size, canRead, canWrite));
  if (h == 0) return FailOpen(pmmioinfo, MMIOERR_TOOMANYOPENFILES, kErrorTooManyOpenFiles);
  if (pmmioinfo) {
    pmmioinfo->wErrorRet = 0;
    pmmioinfo->hmmio = h;
    pmmioinfo->dwFlags = fdwOpen;
  }
  return h;
}

std::int32_t mmioRead(HMMIO hmmio, char* pch, std::int32_t cch) {
  if (auto r = InjectedResult<std::int32_t>("mmioRead")) return *r;
  auto f = FindOpenFile(hmmio);
  // A null buffer is accepted when cch is 0.
  if (!f || cch < 0 || (!pch && cch > 0)) return -1;
  // Read moves the position and the window, so calls on one handle must take turns.
  std::lock_guard lock(f->mutex);
  if (!f->canRead) return -1;
  return static_cast<std::int32_t>(f->file.Read(reinterpret_cast<std::uint8_t*>(pch), cch));
}

std::int32_t mmioWrite(HMMIO hmmio, const char* pch, std::int32_t cch) {
  if (auto r = InjectedResult<std::int32_t>("mmioWrite")) return *r;
  auto f = FindOpenFile(hmmio);
  if (!f || cch < 0 || (!pch && cch > 0)) return -1;
  std::lock_guard lock(f->mutex);
  // The mode is checked here because the descriptor may be writable for a file opened with read
  // access and MMIO_CREATE.
  if (!f->canWrite) return -1;
  return static_cast<std::int32_t>(f->file.Write(reinterpret_cast<const std::uint8_t*>(pch), cch));
}

std::int32_t mmioSeek(HMMIO hmmio, std::int32_t lOffset, int iOrigin) {
  if (auto r = InjectedResult<std::int32_t>("mmioSeek")) return *r;
  auto f = FindOpenFile(hmmio);
  if (!f) return -1;
  std::lock_guard lock(f->mutex);
  // 64 bits wide, so adding lOffset cannot overflow before Seek checks the range.
  std::int64_t base;
  switch (iOrigin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = f->file.position(); break;
    // The size includes buffered bytes: with 100 in all, an offset of -10 leads to 90.
    case SEEK_END: base = f->file.size(); break;
    default: return -1;
  }
  if (!f->file.Seek(base + lOffset)) return -1;
  // Fits in 32 bits because Seek refuses offsets above 0x7FFFFFFF.
  return static_cast<std::int32_t>(f->file.position());
}

MMRESULT mmioFlush(HMMIO hmmio, std::uint32_t fuFlush) {
  if (auto r = InjectedResult<std::uint32_t>("mmioFlush")) return *r;
  auto f = FindOpenFile(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (fuFlush != 0) return MMSYSERR_INVALFLAG;
  std::lock_guard lock(f->mutex);
  return f->file.Flush() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

MMRESULT mmioClose(HMMIO hmmio, std::uint32_t fuClose) {
  if (auto r = InjectedResult<std::uint32_t>("mmioClose")) return *r;
  if (!FindOpenFile(hmmio)) return MMSYSERR_INVALHANDLE;
  // Checked before the handle is removed, so a call with bad flags leaves the file open.
  if (fuClose != 0) return MMSYSERR_INVALFLAG;
  auto f = mmio::RemoveOpenFile(hmmio);
  // Another thread may have closed the handle since the first lookup.
  if (!f) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(f->mutex);
  // The handle is already gone, so a failed flush or close is reported but cannot be retried.
  return f->file.Close() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

}  // namespace corvane::platform
