// What the local chat server holds under scripts/run, from the demo world: every group's members, so
// group messages reach them, and a few conversations waiting for the world's first user (the demo
// user scripts/run names): a line from each friend, and in each of the user's groups two members'
// lines and a member's picture of the day's chart (kept in the media store, its thumbnail inline).
//
// The waiting messages carry UIDs of their own ("demo-<n>", the same every run). They are sent on the
// hub's first run over its kept file alone (ChatHub::FoundKeptFile), and kept there as a client's
// message to someone away is, until each receiver was handed them: a later run over the same home
// does not send them again, so lines a person read, or cleared with the conversation's history, stay
// gone. The chart in the media store is given every run; a group's members only when the hub's kept
// file does not know the group: what the operator's server told it of the group since (who left,
// who was added) holds over a restart of the chat server alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace demo {
class World;
}

namespace chatpeer {

class ChatHub;
class UploadPeer;

// The picture files under `picturesFolder`: "chart.png" and its thumbnail "chart_thumb.png". False
// when the world has no users or a picture cannot be read (the hub then holds only the groups).
bool SeedRunWorld(ChatHub& hub, UploadPeer& media, const demo::World& world, const std::string& picturesFolder);

// The inquiries of the API server's discover content (the JSON file `contentPath`, its "inquiries")
// that still run (status 1) and were put to the world's first user: each becomes the inquiry message
// its asker's ask screen sends, waiting in their conversation, so the first user can open it and
// reply. It is created `now` (seconds since 1970), so it runs its six hours from the start of the run;
// its UID is "demo-inquiry-<track id>". Inquiries of unknown users or stocks are left out. Answers how
// many were sent; nothing when the file cannot be read, and, like the lines above, nothing on a later
// run over the hub's kept file.
size_t SeedRunInquiries(ChatHub& hub, const demo::World& world, const std::string& contentPath, int64_t now);

}  // namespace chatpeer
