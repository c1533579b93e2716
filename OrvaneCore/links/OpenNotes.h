#pragma once
// The notes an application has open as documents, so that applying a rename plan (or
// undoing one) changes an edited document in memory rather than the file under it: the
// document's unsaved text would otherwise overwrite the new links at its next save, or the
// new links would overwrite the unsaved text.
//
// The application registers each open note with four small functions; the registration ends
// when the returned handle is released. A MarkdownCoreDocument registers like this (the
// lambdas hold the document weakly, so the registry never keeps it alive):
//
//   std::weak_ptr<MarkdownCoreDocument> weak = document;
//   auto handle = openNotes.add(*document->canonicalFileURL(), {
//       .isEdited = [weak] { auto d = weak.lock(); return d && d->isDocumentEdited(); },
//       .text = [weak] { auto d = weak.lock(); return d ? d->string() : std::string(); },
//       .setText = [weak](std::string text) {
//         if (auto d = weak.lock()) { d->setString(std::move(text)); d->setDocumentEdited(true); } },
//       .didMove = [weak](const CanonicalFileURL& url) { if (auto d = weak.lock()) d->setFileURL(url.url()); },
//   });
//
// An open note without unsaved changes is rewritten on disk like any other (its document
// reloads it when it sees the newer file); only `didMove` is called when its file moves.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

struct OpenNote {
  std::function<bool()> isEdited;                        // unsaved changes
  std::function<std::string()> text;                     // the text in memory
  std::function<void(std::string)> setText;              // replaces it; the document stays edited
  std::function<void(const CanonicalFileURL&)> didMove;  // its file now lives there (may be empty)
};

class OpenNotes {
 public:
  // Keeps the registration while the handle lives. A second registration of the same note
  // replaces the first.
  using Handle = std::shared_ptr<void>;
  [[nodiscard]] Handle add(const CanonicalFileURL& note, OpenNote hooks);

  // The note open at `url`; null when none.
  OpenNote* find(const CanonicalFileURL& url);
  // Follows an item that moved: every note open at or below `from` has its `didMove` called
  // with its new URL below `to`, and is filed under it.
  void moved(const CanonicalFileURL& from, const CanonicalFileURL& to);

 private:
  struct Entry {
    OpenNote hooks;
    CanonicalFileURL url;
    std::uint64_t serial = 0;
  };
  std::shared_ptr<std::unordered_map<std::string, Entry>> notes_ =
      std::make_shared<std::unordered_map<std::string, Entry>>();
  std::uint64_t nextSerial_ = 0;
};

}  // namespace orvane
