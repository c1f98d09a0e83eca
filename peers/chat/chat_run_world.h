// What the local chat server holds under scripts/run, from the demo world: every group's members, so
// group messages reach them, and a few conversations waiting for the world's first user (the demo
// user scripts/run names): a line from each friend, and in each of the user's groups two members'
// lines and a member's picture of the day's chart (kept in the media store, its thumbnail inline).
//
// The waiting messages carry UIDs of their own ("demo-<n>", the same every run), so a client that
// kept its store from an earlier run takes them as the copies they are.
#pragma once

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

}  // namespace chatpeer
