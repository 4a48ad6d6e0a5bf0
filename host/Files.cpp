/*
 * Wraps POSIX calls for reading, replacing and naming files, and reports failures through return
 * values, with a text where the caller passes an Error. ReadWholeFile checks type and size before
 * it allocates and hands over the whole content or nothing. WriteFileAtomic fills a temporary
 * file, flushes it, sets its rights and closes it, and only then renames it over the target.
 */
#include "host/Files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

int64_t FileSizeByName(const std::string& FileName) {
  int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int64_t size = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
  close(fd);
  return size;
}

bool FileExists(const std::string& FileName) {
  struct stat st;
  return !FileName.empty() && stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWholeFile(const std::string& FileName, std::vector<uint8_t>& Data, uint64_t MaxBytes,
                   std::string* Error) {
  Data.clear();
  auto fail = [&](const std::string& Why) {
    if (Error) *Error = Why;
    Data.clear();
    return false;
  };
  int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // The reason is taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    close(fd);
    return fail(why);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return fail(S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
  }
  if (uint64_t(st.st_size) > MaxBytes) {
    close(fd);
    return fail("larger than " + std::to_string(MaxBytes) + " bytes");
  }
  Data.resize(size_t(st.st_size));
  size_t done = 0;
  // This text stands when read returns 0 early, as when the file shrank after fstat; a read error
  // replaces it.
  std::string why = "shorter than its size";
  while (done < Data.size()) {
    ssize_t n = read(fd, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  if (done != Data.size()) return fail(why);
  return true;
}

static void SetError(std::string* Error, const std::string& What) {
  if (Error) *Error = What + ": " + std::strerror(errno);
}

bool WriteFileAtomic(const std::string& FileName, const void* Data, size_t Size, std::string* Error,
                     tWriteFailure* Failure) {
  if (Failure) *Failure = tWriteFailure::None;
  // The temporary file sits beside the target because rename cannot cross file systems.
  std::string tmp = FileName + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    SetError(Error, "cannot create a temporary file beside " + FileName);
    if (Failure) *Failure = tWriteFailure::Write;
    return false;
  }
  const char* p = static_cast<const char*>(Data);
  size_t done = 0;
  bool ok = true;
  while (done < Size) {
    ssize_t n = write(fd, p + done, Size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      SetError(Error, "cannot write " + tmp);
      break;
    }
    done += size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (ok && fsync(fd) != 0) {
    ok = false;
    SetError(Error, "cannot flush " + tmp);
  }
  // mkstemp creates 0600; a file the user keeps gets the usual rights.
  if (ok) {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    SetError(Error, "cannot close " + tmp);
  }
  // Remembers whether the new file was complete, which tells a failed rename (Replace) from a
  // failure before it (Write).
  bool written = ok;
  if (ok && rename(tmp.c_str(), FileName.c_str()) != 0) {
    ok = false;
    SetError(Error, "cannot replace " + FileName);
  }
  if (Failure && !ok) *Failure = written ? tWriteFailure::Replace : tWriteFailure::Write;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

std::string ExtractFilePath(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
  size_t slash = FileName.rfind('/');
  size_t dot = FileName.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" with ".x" becomes "a.b/c.x".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return FileName + Ext;
  return FileName.substr(0, dot) + Ext;
}

std::string ExecutableFile() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminating zero, so the length must be given.
  return std::string(buf, size_t(n));
}

bool MakeFolders(const std::string& Path) {
  std::string cur;
  for (size_t i = 0; i < Path.size(); i++) {
    cur += Path[i];
    // Results are ignored because folders that exist already make mkdir fail; the stat below
    // decides. "/a/b" tries "/a/" and then "/a/b".
    if ((Path[i] == '/' || i + 1 == Path.size()) && cur.size() > 1) mkdir(cur.c_str(), 0755);
  }
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolderWritable(const std::string& Folder) {
  // Creating an entry in a folder takes both write and search permission.
  return !Folder.empty() && access(Folder.c_str(), W_OK | X_OK) == 0;
}

bool IsFileWritable(const std::string& FileName) {
  return !FileName.empty() && access(FileName.c_str(), W_OK) == 0;
}

}  // namespace host
