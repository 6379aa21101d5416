/*
 * Reports the direct send as unsupported without touching the socket, so the caller goes through
 * the socket class instead.
 */
#include "socket_file_send.h"

namespace SocketFileSend {

Result send(QTcpSocket &, int, qint64, qint64) { return {Outcome::unsupported, 0}; }

} // namespace SocketFileSend
