/*
 * Keeps the hooks of each open note in a map keyed by the note's URL id. add files them and
 * returns a handle whose release takes them out again, and moved files them under new ids.
 */
#include "OrvaneCore/links/OpenNotes.h"

#include <vector>

#include "Platform/MainExecutor.h"

namespace orvane {

OpenNotes::Handle OpenNotes::add(const CanonicalFileURL& note, OpenNote hooks) {
  platform::MainExecutor::shared().assertCurrent();
  std::uint64_t serial = ++nextSerial_;
  notes_->insert_or_assign(note.id(), Entry{std::move(hooks), note, serial});
  // Held weakly, so a handle may outlive the registry. The deleter of a shared_ptr runs even for a
  // null pointer, which is all this handle holds.
  std::weak_ptr<std::unordered_map<std::string, Entry>> weak = notes_;
  // The registration may have moved to another key since: it is found by its serial.
  return Handle(static_cast<void*>(nullptr), [weak, serial](void*) {
    if (auto notes = weak.lock()) {
      std::erase_if(*notes, [serial](const auto& item) { return item.second.serial == serial; });
    }
  });
}

OpenNote* OpenNotes::find(const CanonicalFileURL& url) {
  auto found = notes_->find(url.id());
  return found == notes_->end() ? nullptr : &found->second.hooks;
}

void OpenNotes::moved(const CanonicalFileURL& from, const CanonicalFileURL& to) {
  platform::MainExecutor::shared().assertCurrent();
  // Entries are taken out first and filed again afterwards, since inserting during the walk could
  // rehash the map and invalidate the iterator.
  std::vector<Entry> movedEntries;
  for (auto it = notes_->begin(); it != notes_->end();) {
    if (from.contains(it->second.url)) {
      movedEntries.push_back(std::move(it->second));
      it = notes_->erase(it);
    } else {
      ++it;
    }
  }
  for (auto& entry : movedEntries) {
    entry.url = entry.url.replacingAncestor(from, to);
    if (entry.url == from) entry.url = to;
    if (entry.hooks.didMove) entry.hooks.didMove(entry.url);
    std::string id = entry.url.id();
    notes_->insert_or_assign(std::move(id), std::move(entry));
  }
}

}  // namespace orvane
