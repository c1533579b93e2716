#pragma once
// A libzip source implemented by a class: libzip calls `callback` with the object as its
// user data. The commands every source answers alike (its error, its release) are answered
// here; the others go to `Derived::handle(data, length, command)`, which may use the helpers
// below. A source that libzip owns says so with `static constexpr bool kFreedByLibzip =
// true` and is deleted on ZIP_SOURCE_FREE; any other is owned by whoever made it.

#include <zip.h>

#include <cstdint>
#include <ctime>

namespace satchel::internal {

template <class Derived>
class ZipSource {
 public:
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  // For `zip_source_function_create`, with the object as user data.
  static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<Derived*>(userdata);
    switch (command) {
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, length);
      case ZIP_SOURCE_FREE:
        if constexpr (requires { Derived::kFreedByLibzip; }) {
          if constexpr (Derived::kFreedByLibzip) delete self;
        }
        return 0;
      default:
        return self->handle(data, length, command);
    }
  }

 protected:
  ZipSource() { zip_error_init(&error_); }
  ~ZipSource() { zip_error_fini(&error_); }

  // ZIP_SOURCE_STAT for `size` bytes last changed at `mtime`.
  zip_int64_t stat(void* data, zip_uint64_t length, std::uint64_t size, std::time_t mtime) {
    auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (!stat) return -1;
    zip_stat_init(stat);
    stat->size = size;
    stat->mtime = mtime;
    stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
  }
  // ZIP_SOURCE_SEEK and ZIP_SOURCE_SEEK_WRITE: moves `position` where the request says,
  // within [0, end].
  zip_int64_t seek(void* data, zip_uint64_t length, std::uint64_t& position, std::uint64_t end) {
    zip_int64_t offset = zip_source_seek_compute_offset(position, end, data, length, &error_);
    if (offset < 0) return -1;
    position = static_cast<std::uint64_t>(offset);
    return 0;
  }
  // Records the failure libzip will ask for; answers -1.
  zip_int64_t fail(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
  }
  zip_int64_t unsupported() { return fail(ZIP_ER_OPNOTSUPP, 0); }

  zip_error_t error_;
};

}  // namespace satchel::internal
