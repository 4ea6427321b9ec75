/*
 * Opens an OLE2 compound file held in memory through libgsf and reads its top-level streams by
 * name. The container keeps the memory input and the root infile in State, and both are released
 * through g_object_unref. The library's log output is silenced once per process before the first
 * open, so a damaged file fails quietly. has() and read() both find a stream by a linear search
 * over the root's children.
 */
#include "internal/formats/ole_container.h"

#include <gsf/gsf-infile-impl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <mutex>

namespace corvalith::formats {

namespace {

// Deleter for GObject-owned handles held in unique_ptr; a null handle is skipped.
struct Unref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};

// gsf_init and the log handlers run once, even when the first opens happen on several threads at
// the same time.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // A damaged container is an expected input: the reader's complaints about it become a
    // failed open or read here, not lines on the program's standard error.
    for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"}) {
      // Every level, fatal and recursive messages included, of the three libgsf domains goes to a
      // handler that does nothing.
      g_log_set_handler(
          domain, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    }
  });
}

// The top-level stream of that name, or nullptr. Asked of the container class itself: the
// public call reports a damaged stream as a warning on standard error besides failing.
GsfInput* openChild(GsfInfile* root, const std::string& name) {
  int count = gsf_infile_num_children(root);
  for (int i = 0; i < count; ++i) {
    const char* childName = gsf_infile_name_by_index(root, i);
    // Names are compared exactly and case-sensitively; the first child with that name wins.
    if (childName == nullptr || std::strcmp(childName, name.c_str()) != 0) continue;
    GError* error = nullptr;
    GsfInput* child = GSF_INFILE_CLASS(G_OBJECT_GET_CLASS(root))->child_by_index(root, i, &error);
    // An error is freed and dropped; child may be null, which callers read as a missing stream.
    if (error) g_error_free(error);
    return child;
  }
  return nullptr;
}

}  // namespace

struct OleContainer::State {
  std::unique_ptr<GsfInput, Unref> input;
  std::unique_ptr<GsfInfile, Unref> root;
};

OleContainer::OleContainer(std::unique_ptr<State> state) : state_(std::move(state)) {}
OleContainer::OleContainer(OleContainer&&) noexcept = default;
OleContainer& OleContainer::operator=(OleContainer&&) noexcept = default;
OleContainer::~OleContainer() = default;

core::Result<OleContainer> OleContainer::open(std::string_view bytes) {
  initialiseOnce();
  auto state = std::make_unique<State>();
  // FALSE tells libgsf not to free the buffer, so the caller's bytes must outlive the container.
  state->input.reset(
      gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!state->input) return core::fail("ole: not a compound file");
  GError* error = nullptr;
  state->root.reset(gsf_infile_msole_new(state->input.get(), &error));
  // A parse error is freed here; a null root alone decides the failure.
  if (error) g_error_free(error);
  if (!state->root) return core::fail("ole: not a compound file");
  return OleContainer(std::move(state));
}

bool OleContainer::has(std::string_view name) const {
  // Opens the stream only to see whether it exists, and releases it at once.
  std::unique_ptr<GsfInput, Unref> child(openChild(state_->root.get(), std::string(name)));
  return child != nullptr;
}

core::Result<std::string> OleContainer::read(std::string_view name, uint64_t limit) const {
  std::string key(name);
  std::unique_ptr<GsfInput, Unref> child(openChild(state_->root.get(), key));
  if (!child) return core::fail("ole: no stream " + key);
  gsf_off_t size = gsf_input_size(child.get());
  // A negative size or one above `limit` fails before any memory is allocated for the content.
  if (size < 0 || static_cast<uint64_t>(size) > limit) return core::fail("ole: stream " + key + " is too large");
  std::string out(static_cast<size_t>(size), '\0');
  // Reads in 64 KiB pieces. A read that fails partway through, for example on a broken sector
  // chain, fails the whole call with no partial content.
  constexpr size_t kPiece = 1 << 16;
  for (size_t done = 0; done < out.size();) {
    size_t n = std::min(kPiece, out.size() - done);
    if (!gsf_input_read(child.get(), n, reinterpret_cast<guint8*>(out.data() + done))) {
      return core::fail("ole: stream " + key + " is damaged");
    }
    done += n;
  }
  return out;
}

}  // namespace corvalith::formats
