/*
 * Builds a connection's stream from its link. link_ is initialised first and the stream is then
 * built from link_.get(), so link_ must stay declared before stream_ in the class.
 */
#include "protocol/connection.h"

namespace zentup {

namespace {

// A null link, as makeLink gives for a device of no valid kind, yields a null channel and default
// write names.
std::unique_ptr<ByteChannel> channelOf(const Link* link) { return link != nullptr ? link->makeChannel() : nullptr; }
WriteNames writeNamesOf(const Link* link) { return link != nullptr ? link->writeNames() : WriteNames{}; }

}  // namespace

Connection::Connection(Device& device, const StreamSettings& settings)
    : Connection(device, settings, makeLink(device)) {}

Connection::Connection(Device& device, const StreamSettings& settings, std::unique_ptr<Link> link)
    : link_(std::move(link)), stream_(device, settings, channelOf(link_.get()), writeNamesOf(link_.get())) {}

// The caller's channel replaces the link's, but the write names still come from the link.
Connection::Connection(Device& device, const StreamSettings& settings, std::unique_ptr<Link> link,
                       std::unique_ptr<ByteChannel> channel)
    : link_(std::move(link)), stream_(device, settings, std::move(channel), writeNamesOf(link_.get())) {}

}  // namespace zentup
