// Output files that never destroy what they replace: written as they go,
// put in place only when complete.
//
// CONVENTIONS
//   - A path naming a regular file, or nothing yet, is written to a
//     temporary file in the same directory (".NAME.XXXXXX", X random),
//     created as a new file would be (mode 0666 less the umask); commit()
//     renames it over the path once everything is written, synced and
//     closed. Until then the path keeps what it held. A file that existed is
//     replaced, not rewritten: its mode and its other hard links do not
//     carry over. A regular file the user may not write is refused, as the
//     shell's '>' would refuse it.
//   - Symbolic links are followed: the file a link names is replaced and the
//     link stays (a dangling link gets its target created).
//   - A path naming anything else that can be written (a character device
//     such as /dev/null or a terminal, a FIFO, a socket) is opened and
//     written directly: there is nothing to replace. So is the regular file
//     that is this process's standard output or error (/dev/stdout
//     redirected to a file), written through that descriptor where it
//     stands, after what the process wrote there.
//   - A directory, a missing directory or one that may not be written is an
//     error at open(); when the temporary file cannot be made, the message
//     names its folder ("PATH: cannot create a temporary file in FOLDER:
//     reason"), since a file the user may write can sit in a folder the
//     user may not.
//   - abandon(), and the destructor of a file not committed, remove the
//     temporary file and nothing else: never the path, nor what it names.
//   - Errors are values: error() is one line, "PATH: reason" with the path
//     as given and the system's message; error_number() is its errno
//     (EPIPE when a pipe's reader has gone, so that a caller can end
//     quietly as a pipeline expects). The first failure sticks: later
//     writes do nothing and return false.
//   - Writes are buffered (64 KiB, inside the object): only the path and
//     message strings allocate, so only they can throw (std::bad_alloc).
//
// FUNCTIONS
//   OutputFile::open write commit abandon error error_number
//   output_names_input outputs_clash
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandon() unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing (see above); false with error() on failure.
  bool open(const std::string& path);
  // Appends bytes; false once anything failed.
  bool write(const void* data, std::size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  // Writes what is buffered, closes, and puts the file in place; false with
  // error() on failure, the temporary file then removed. Once only.
  bool commit();
  // Drops what was written: the temporary file is removed. Nothing is undone
  // on a device or a pipe.
  void abandon();

  const std::string& error() const { return error_; }
  int error_number() const { return errno_; }

 private:
  bool fail(int err, const std::string& doing = "");  // doing: "cannot ...: "
  bool flush();
  bool open_direct(int fd);
  bool open_temporary(const std::string& target);

  static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

  std::string path_;       // as given, for messages
  std::string target_;     // what the temporary file replaces; empty: direct
  std::string temporary_;  // the temporary file's path; empty: direct
  int fd_ = -1;            // open until commit() or abandon()
  std::size_t used_ = 0;   // bytes of buffer_ not yet written
  int errno_ = 0;          // the first failure
  std::string error_;      // its message
  char buffer_[kBufferBytes];
};

// The position in `inputs` of the input that writing `output` would
// overwrite (the same device and inode, links followed; "-" is standard
// input), or -1. An output that does not exist yet overwrites none.
int output_names_input(const std::string& output, const std::vector<std::string>& inputs);

// Whether two outputs would be written to the same regular file, so that
// the second rename would silently replace the first: the same device and
// inode when both exist (links followed), else the same name in the same
// folder once symbolic links are followed to the file each would create
// (a link to a file not yet made clashes with that file's name). Devices
// and pipes (two outputs to /dev/null) never clash.
bool outputs_clash(const std::string& a, const std::string& b);
