#pragma once
// A connection to one scanner: the link of the device's kind (what the kind says and how)
// beside the stream its bytes move through (the channel layer, which knows no kind). A step
// that talks to a device makes one, opens an endpoint through its stream and lets it go when
// done, which closes what it opened. Used from the owner's thread.

#include <memory>

#include "channel/device_stream.h"
#include "protocol/link.h"

namespace zentup {

class Connection {
 public:
  // The link of the device's kind and a stream over the channel that link makes; for a
  // device of no valid kind no link and a stream that opens nothing.
  Connection(Device& device, const StreamSettings& settings);
  // The same with a link of the caller's.
  Connection(Device& device, const StreamSettings& settings, std::unique_ptr<Link> link);
  // The same with a channel of the caller's too (a fake in tests and fuzzing).
  Connection(Device& device, const StreamSettings& settings, std::unique_ptr<Link> link,
             std::unique_ptr<ByteChannel> channel);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Null for a device of no valid kind.
  Link* link() const { return link_.get(); }
  DeviceStream& stream() { return stream_; }
  Device& device() const { return stream_.device(); }

 private:
  std::unique_ptr<Link> link_;
  DeviceStream stream_;
};

}  // namespace zentup
