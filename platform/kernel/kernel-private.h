// Internals shared by the kernel layer's files: the object model behind handles, the
// handle table, waitable objects, named shared-memory segments and small helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/base/win32-types.h"

namespace orvena::kernel {

class Segment;

enum class Kind { section, mutex, event, thread, process, snapshot, timer_queue, timer };

// Everything a handle can refer to. Objects are shared: a handle table entry, a mapped
// view or a running thread may each keep one alive.
class Object {
 public:
  explicit Object(Kind kind) : kind_(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  Kind kind() const { return kind_; }
  // The segment of a named object (its owner is the account that created it); nullptr
  // for an unnamed one or a kind without segments.
  virtual const Segment* segment() const { return nullptr; }

 private:
  Kind kind_;
};

// Result of trying to take a waitable object without blocking.
enum class Take { no, yes, abandoned };

// An object WaitForSingleObject/WaitForMultipleObjects accept.
class Waitable : public Object {
 public:
  using Object::Object;
  // Takes the object if it is signalled (consumes an auto-reset event, owns a mutex).
  virtual Take try_take() = 0;
  // Gives back what try_take took, when a wait for all objects must back out.
  virtual void untake() = 0;
  // The 32-bit word that changes when the object may have become signalled, and the
  // value it has while it is not; nullptr when the object can only be polled.
  virtual std::atomic<std::uint32_t>* futex_word() { return nullptr; }
  // Blocks until taken or the deadline passes (nullopt = no deadline); the generic
  // version waits on futex_word() or polls.
  virtual Take wait_until(const std::optional<timespec>& deadline);
};

// Handle table. Handles are small multiples of 4, as on Windows.
HANDLE insert_handle(std::shared_ptr<Object> object, DWORD access);
// The object behind a handle, or nullptr with ERROR_INVALID_HANDLE set.
std::shared_ptr<Object> find_handle(HANDLE handle, DWORD* access = nullptr);
// As find_handle, also checking the kind (ERROR_INVALID_HANDLE otherwise).
template <class T>
std::shared_ptr<T> find_handle_of(HANDLE handle, Kind kind, DWORD* access = nullptr) {
  auto object = find_handle(handle, access);
  if (object && object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}
// Removes the entry and returns its object (nullptr with ERROR_INVALID_HANDLE).
std::shared_ptr<Object> remove_handle(HANDLE handle);

// Monotonic deadlines for waits.
timespec monotonic_now();
std::optional<timespec> deadline_after(DWORD milliseconds);  // INFINITE -> nullopt
bool deadline_passed(const std::optional<timespec>& deadline);

// Futex operations on words that may live in shared memory.
void futex_wake_all(std::atomic<std::uint32_t>* word);
// Waits while any word still holds its expected value, until woken or the deadline.
void futex_wait_any(std::atomic<std::uint32_t>* const* words, const std::uint32_t* expected,
                    unsigned count, const std::optional<timespec>& deadline);

// The file mode of a new named object: 0666 when the attributes' descriptor lets
// everyone in, else 0600 (the owner only).
unsigned segment_mode(const SECURITY_ATTRIBUTES* attributes);

// Named objects as shared-memory segments.
enum class SegmentKind : std::uint32_t { section = 1, mutex = 2, event = 3 };

// Size of the header page that precedes a section's data in its segment; the last
// segment_body_capacity bytes of it hold a mutex's or an event's own data.
constexpr std::size_t segment_header_size = 4096;
constexpr std::size_t segment_body_capacity = 1024;

// What a create or open asks for. init fills the body of a new segment before any
// other process can see it.
struct SegmentRequest {
  SegmentKind kind;
  bool create;
  unsigned mode = 0600;
  std::uint64_t data_size = 0;
  void (*init)(void* body, const void* context) = nullptr;
  const void* context = nullptr;
  // Undoes init when the new segment loses the race for its name (unlocks a mutex that
  // init locked for an initial owner).
  void (*discard)(void* body) = nullptr;
};

// A named object's namespace and its segment's file name under /dev/shm.
struct SegmentName {
  std::string ns;
  std::string file;
};

// This process's registration in a segment: its file, a mapping of its header page and
// an entry in the segment's holder table. The last registration of any live process
// to go removes the segment's name.
class Segment {
 public:
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  void* body() const;
  int fd() const { return fd_; }
  std::uint64_t data_size() const;
  // Keeps the header page mapped after the segment is closed: a mutex that a thread of
  // this process still owns must stay where its robust list points.
  void keep_mapped() { keep_mapped_ = true; }

  // Opens (and, when asked, creates) the segment. created tells which happened. Failure:
  // nullptr with the last error set: ERROR_FILE_NOT_FOUND (open of a missing name),
  // ERROR_INVALID_HANDLE (the name belongs to another kind), ERROR_ACCESS_DENIED, ...
  static std::unique_ptr<Segment> attach(const SegmentName& name, const SegmentRequest& request,
                                         bool* created);

 private:
  explicit Segment(std::string path) : path_(std::move(path)) {}
  void set_namespace(const std::string& ns);
  static std::unique_ptr<Segment> open_existing(const std::string& file, SegmentKind kind,
                                                DWORD* error);
  static std::unique_ptr<Segment> publish(const std::string& file, const SegmentRequest& request,
                                          DWORD* error);
  int fd_ = -1;
  void* header_ = nullptr;
  bool registered_ = false;  // listed in the holder table
  std::string path_;         // the name's full path under /dev/shm
  std::string namespace_;    // set once the segment counts as in use
  bool keep_mapped_ = false;
};

// Where a mutex's or an event's state lives: the body of its segment when it has a
// name, a private block otherwise.
class Body {
 public:
  explicit Body(std::unique_ptr<Segment> segment) : segment_(std::move(segment)) {}
  // An unnamed object's block, filled by init.
  Body(void (*init)(void* body, const void* context), const void* context);
  ~Body();
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  void* get() const { return segment_ ? segment_->body() : block_; }
  const Segment* segment() const { return segment_.get(); }
  // The state must outlive this object (see Segment::keep_mapped).
  void keep();

 private:
  std::unique_ptr<Segment> segment_;
  void* block_ = nullptr;
  bool keep_ = false;
};

// The object a name refers to in this process: every handle to one named object shares
// one object (and one mapping). wrap turns a fresh segment into the kind's object.
// existed is set when the object was there before (ERROR_ALREADY_EXISTS for creates).
std::shared_ptr<Object> attach_named(LPCWSTR name, Kind kind, const SegmentRequest& request,
                                     std::shared_ptr<Object> (*wrap)(std::unique_ptr<Segment>),
                                     bool* existed);

// A handle to the named object (created when the request says so): the last error is
// ERROR_ALREADY_EXISTS when a create found it, else ERROR_SUCCESS. on_created runs on
// an object this call created.
HANDLE named_handle(LPCWSTR name, Kind kind, const SegmentRequest& request,
                    std::shared_ptr<Object> (*wrap)(std::unique_ptr<Segment>), DWORD access,
                    void (*on_created)(Object&) = nullptr);
// A handle to a new unnamed object, with ERROR_SUCCESS as the last error.
HANDLE unnamed_handle(std::shared_ptr<Object> object, DWORD access);

// The namespace ($ORVENA_NS, else "orvena") and file name for an object name
// ("Global\\X" -> "<ns>.Global.X"), or nullopt with ERROR_INVALID_NAME.
std::optional<SegmentName> segment_name(LPCWSTR name);

// Images mapped into the process (the program, shared libraries), found through the
// dynamic loader. An image is named by its base address, which is what an HMODULE is.
struct Image {
  std::uintptr_t base;
  std::string path;  // absolute; the program's comes from /proc/self/exe
  bool is_program;
};
std::optional<Image> image_containing(const void* address);
std::optional<Image> image_at(std::uintptr_t base);
std::optional<Image> program_image();
// An image whose path, or file name without the directory, matches (case ignored).
std::optional<Image> image_named(const std::string& name);
// The image a dlopen handle refers to.
std::optional<Image> image_of_handle(void* dl);

// The version record every binary carries (the layout of cmake/version-stamp.c.in).
struct VersionResource {
  char marker[24];
  std::uint16_t language;
  std::uint16_t code_page;
  std::uint16_t file_version[32];
  std::uint16_t product_version[32];
  std::uint16_t product_name[32];
};
static_assert(sizeof(VersionResource) == 220);

// Finds the version record in a file's bytes: in the ELF section ".orvena_version" when
// the section headers name it, else by its marker anywhere in the file. The bytes may
// be anything; nothing outside them is read.
std::optional<VersionResource> find_version_resource(const std::uint8_t* data, std::size_t size);
bool is_version_marker(const void* bytes);

// The calling thread's kernel id (gettid), kept per thread; a forked child starts afresh.
DWORD current_thread_id();

// A process object on a pidfd. A child this process started (reap = true) is reaped
// when the object goes, if it has ended by then.
std::shared_ptr<Object> make_process_object(int pidfd, int pid, bool reap);

// Splits a command line into arguments by the rules Windows programs use.
std::vector<std::string> split_command_line(const std::string& line);

// Runs an entry point's body so that no exception leaves it: allocation failures become
// ERROR_NOT_ENOUGH_MEMORY, anything else ERROR_GEN_FAILURE, and the failure result.
template <class R, class F>
R no_throw(R failure, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return failure;
}

// UTF-16 -> UTF-8 for paths and names; nullptr gives "".
std::string to_utf8(LPCWSTR text);

// A named object's name is absent when null or empty.
inline bool has_name(LPCWSTR name) { return name && name[0]; }

}  // namespace orvena::kernel
