/*
 * Sends an item to the trash through GIO and turns a GIO failure into a std::error_code. Failures
 * become errno values in the generic category, except "not supported", which gets a category of
 * its own whose text says the item was left in place.
 */
#include "Platform/Trash.h"

#include <gio/gio.h>

#include <cerrno>

namespace orvane::platform {
namespace {

class TrashCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "trash"; }
  std::string message(int value) const override {
    switch (static_cast<TrashErrc>(value)) {
      case TrashErrc::unavailable:
        return "This volume has no usable trash; the item was left in place";
    }
    return "trash error";
  }
};

// GIO reports its own codes; callers test and show the OS's.
std::error_code fromGError(const GError* error) {
  // Code numbers have meaning only within their domain, so one from another domain becomes EIO
  // instead of matching a case by chance.
  if (error->domain != G_IO_ERROR) return {EIO, std::generic_category()};
  switch (error->code) {
    case G_IO_ERROR_NOT_SUPPORTED:
      // Converts implicitly, through make_error_code and the is_error_code_enum specialization in
      // the header.
      return TrashErrc::unavailable;
    case G_IO_ERROR_NOT_FOUND:
      return {ENOENT, std::generic_category()};
    case G_IO_ERROR_PERMISSION_DENIED:
      return {EACCES, std::generic_category()};
    case G_IO_ERROR_READ_ONLY:
      return {EROFS, std::generic_category()};
    case G_IO_ERROR_NO_SPACE:
      return {ENOSPC, std::generic_category()};
    case G_IO_ERROR_BUSY:
      return {EBUSY, std::generic_category()};
    case G_IO_ERROR_FILENAME_TOO_LONG:
      return {ENAMETOOLONG, std::generic_category()};
    case G_IO_ERROR_INVALID_FILENAME:
      return {EINVAL, std::generic_category()};
    case G_IO_ERROR_TOO_MANY_LINKS:
      return {ELOOP, std::generic_category()};
    case G_IO_ERROR_CANCELLED:
      return {ECANCELED, std::generic_category()};
    default:
      return {EIO, std::generic_category()};
  }
}

}  // namespace

const std::error_category& trashCategory() {
  // Error categories compare by address, so codes must share this one object for a comparison with
  // TrashErrc to succeed.
  static const TrashCategory category;
  return category;
}

std::error_code make_error_code(TrashErrc error) {
  return {static_cast<int>(error), trashCategory()};
}

std::expected<void, std::error_code> moveToTrash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  // GIO sets error only when the call answers FALSE, and the caller then has to free it.
  std::error_code code = fromGError(error);
  g_error_free(error);
  return std::unexpected(code);
}

}  // namespace orvane::platform
