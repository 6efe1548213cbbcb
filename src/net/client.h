// The race-server client session.
#pragma once

bool connected();
// Sends the disconnect datagram and closes the socket.
void disconnect();
