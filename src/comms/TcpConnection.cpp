#include "comms/TcpConnection.h"

#include <QHostAddress>
#include <QHostInfo>
#include <algorithm>

namespace {
QString ClosedByPeer() { return QStringLiteral("Connection closed by the adapter."); }
}  // namespace

#ifdef Q_OS_UNIX

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

struct TcpConnection::Impl {
  int fd = -1;
  State state = Unconnected;
  int error = 0;            // errno of the failure that ended the connection; 0: none
  bool peerClosed = false;  // the peer closed or reset the connection
  // Received, not yet read: bytes [inStart, inEnd) of in. The buffer is kept from one connection to
  // the next and grows only for more than it holds, so a reply is received without allocating.
  std::vector<char> in = std::vector<char>(4096);
  size_t inStart = 0, inEnd = 0;
  QByteArray out;  // taken, not yet sent (only what the connection could not take at once)
  // The address of the last host connected to (the same host is connected to again and again).
  QString lastHost;
  sockaddr_storage lastAddress{};
  socklen_t lastAddressLen = 0;

  // Finds host's address: false when it has none (an unknown name).
  bool resolve(const QString& host) {
    if (lastAddressLen && !lastHost.isEmpty() && host == lastHost) return true;
    lastAddressLen = 0;
    QHostAddress address;
    const bool numeric = address.setAddress(host);
    if (!numeric) {
      // A name: its first IPv4 address (a blocking look-up, as adapters are normally given by address).
      const QHostInfo info = QHostInfo::fromName(host);
      for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
          address = a;
          break;
        }
      if (address.isNull()) return false;
    }
    lastAddress = sockaddr_storage{};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&lastAddress);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(address.toIPv4Address());
      lastAddressLen = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&lastAddress);
      in6->sin6_family = AF_INET6;
      const Q_IPV6ADDR a6 = address.toIPv6Address();
      std::memcpy(&in6->sin6_addr, a6.c, 16);
      in6->sin6_scope_id = address.scopeId().toUInt();
      lastAddressLen = sizeof(sockaddr_in6);
    }
    // A name is looked up again at every connect: where it points may change.
    lastHost = numeric ? host : QString();
    return true;
  }

  void fail(int err) {
    if (err == ECONNRESET || err == EPIPE) peerClosed = true;
    else error = err;
    closeFd();
  }
  void closeFd() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    state = Unconnected;
    out.clear();
  }
  // Sleeps until fd is ready for events or ms pass; the events seen (0 after the time).
  short waitFor(short events, int ms) const {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, ms);
    return n > 0 ? p.revents : 0;
  }
  // Sends as much of data[0, n) as the connection takes now; how much it took (0 when it took nothing
  // or the send failed, which ends the connection).
  qsizetype sendNow(const char* data, qsizetype n) {
    qsizetype sent = 0;
    while (sent < n && state == Connected) {
#ifdef MSG_NOSIGNAL
      const ssize_t k = ::send(fd, data + sent, size_t(n - sent), MSG_NOSIGNAL);
#else
      const ssize_t k = ::send(fd, data + sent, size_t(n - sent), 0);
#endif
      if (k > 0) {
        sent += qsizetype(k);
      } else if (k < 0 && errno == EINTR) {
        continue;
      } else {
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(errno);
        break;
      }
    }
    return sent;
  }
  // Sends what is pending, as much as the connection takes now.
  void flushOut() {
    if (out.isEmpty()) return;
    const qsizetype sent = sendNow(out.constData(), out.size());
    if (state == Connected && sent > 0) out.remove(0, sent);
  }
  // Takes everything that has arrived. True when bytes came or the connection ended.
  bool receive() {
    bool any = false;
    while (state == Connected) {
      // Straight into the buffer's free end; a full buffer is first moved up or, full of unread bytes,
      // made larger.
      if (inStart == inEnd) {
        inStart = inEnd = 0;
      } else if (inEnd == in.size()) {
        if (inStart > 0) {
          std::memmove(in.data(), in.data() + inStart, inEnd - inStart);
          inEnd -= inStart;
          inStart = 0;
        } else {
          in.resize(in.size() * 2);
        }
      }
      const size_t room = in.size() - inEnd;
      const ssize_t n = ::recv(fd, in.data() + inEnd, room, 0);
      const int err = errno;
      if (n > 0) {
        inEnd += size_t(n);
        any = true;
        if (size_t(n) < room) return true;
      } else if (n == 0) {
        peerClosed = true;
        closeFd();
        return true;
      } else if (err == EINTR) {
        continue;
      } else if (err == EAGAIN || err == EWOULDBLOCK) {
        return any;
      } else {
        fail(err);
        return true;
      }
    }
    return any;
  }
};

TcpConnection::TcpConnection() : d(new Impl) {}
TcpConnection::~TcpConnection() { close(); }

void TcpConnection::connectToHost(const QString& host, quint16 port, const uint8_t* first, int n) {
  close();
  d->error = 0;
  d->peerClosed = false;
  d->inStart = d->inEnd = 0;  // the buffer is kept for the next reply
  if (!d->resolve(host)) {
    d->error = EHOSTUNREACH;
    return;
  }
  sockaddr_storage sa = d->lastAddress;
  const socklen_t len = d->lastAddressLen;
  if (sa.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&sa)->sin_port = htons(port);
  else reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port = htons(port);
#ifdef SOCK_NONBLOCK
  d->fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#else
  d->fd = ::socket(sa.ss_family, SOCK_STREAM, 0);
  if (d->fd >= 0) {
    ::fcntl(d->fd, F_SETFL, ::fcntl(d->fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(d->fd, F_SETFD, FD_CLOEXEC);
  }
#endif
  if (d->fd < 0) {
    d->error = errno;
    return;
  }
#if defined(SO_NOSIGPIPE) && !defined(MSG_NOSIGNAL)
  const int one = 1;
  ::setsockopt(d->fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  d->state = Connecting;
  // Interrupted, a non-blocking connect goes on by itself, as one in progress does.
  if (::connect(d->fd, reinterpret_cast<const sockaddr*>(&sa), len) == 0) {
    d->state = Connected;
  } else if (errno != EINPROGRESS && errno != EINTR) {
    d->fail(errno);
    return;
  }
  if (!first || n <= 0) return;
  if (d->state == Connected) {
    write(first, n);
    return;
  }
  // A send while connecting is taken only once the connection is made, and fails as the connect
  // failed; on a local link the connection is normally made before connect() returns.
#ifdef MSG_NOSIGNAL
  const ssize_t k = ::send(d->fd, first, size_t(n), MSG_NOSIGNAL);
#else
  const ssize_t k = ::send(d->fd, first, size_t(n), 0);
#endif
  if (k >= 0) {
    d->state = Connected;
    if (k < n) d->out.append(reinterpret_cast<const char*>(first) + k, qsizetype(n - k));
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    d->out.append(reinterpret_cast<const char*>(first), n);  // still connecting: sent once it is made
  } else {
    d->fail(errno);
  }
}

TcpConnection::State TcpConnection::state() const { return d->state; }

bool TcpConnection::waitForConnected(int ms) {
  if (d->state != Connecting) return true;
  const short events = d->waitFor(POLLOUT, ms);
  if (!events) return false;
  // Writable and nothing else: the connection is made. A failed one also reports an error or a hang-up,
  // and only then is its error asked for.
  int err = 0;
  if (events != POLLOUT) {
    socklen_t len = sizeof err;
    if (::getsockopt(d->fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
  }
  if (err == 0) d->state = Connected;
  else d->fail(err);
  return true;
}

qint64 TcpConnection::write(const uint8_t* data, int n) {
  if (d->state != Connected || n < 0) return -1;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (d->out.isEmpty()) {
    // Nothing waiting before them: sent from the caller's bytes; only what is not taken now is kept.
    const qsizetype sent = d->sendNow(bytes, n);
    if (d->state == Connected && sent < n) d->out.append(bytes + sent, n - sent);
  } else {
    d->out.append(bytes, n);
    d->flushOut();
  }
  return d->state == Connected ? n : -1;
}

qint64 TcpConnection::bytesToWrite() const { return d->out.size(); }

void TcpConnection::flush() { d->flushOut(); }

bool TcpConnection::waitForBytesWritten(int ms) {
  if (d->state != Connected || d->out.isEmpty()) return false;
  if (!d->waitFor(POLLOUT, ms)) return false;
  const qint64 before = d->out.size();
  d->flushOut();
  return d->out.size() < before;
}

qint64 TcpConnection::bytesAvailable() const { return qint64(d->inEnd - d->inStart); }

bool TcpConnection::waitForReadyRead(int ms) {
  if (d->state != Connected) return false;
  if (ms > 0 && !d->waitFor(POLLIN, ms)) return false;
  return d->receive();
}

qint64 TcpConnection::read(uint8_t* out, int n) {
  const qint64 take = std::max<qint64>(0, std::min<qint64>(n, bytesAvailable()));
  if (take > 0) std::memcpy(out, d->in.data() + d->inStart, size_t(take));
  d->inStart += size_t(take);
  if (d->inStart == d->inEnd) d->inStart = d->inEnd = 0;
  return take;
}

QString TcpConnection::errorString() const {
  if (d->peerClosed) return ClosedByPeer();
  if (d->error) return QString::fromLocal8Bit(std::strerror(d->error));
  return d->state == Unconnected ? ClosedByPeer() : QString();
}

void TcpConnection::close() { d->closeFd(); }

#else  // not Q_OS_UNIX: a QTcpSocket behind the same interface

#include <QTcpSocket>

struct TcpConnection::Impl {
  QTcpSocket socket;
};

TcpConnection::TcpConnection() : d(new Impl) {}
TcpConnection::~TcpConnection() { close(); }

void TcpConnection::connectToHost(const QString& host, quint16 port, const uint8_t* first, int n) {
  close();
  QHostAddress address;
  if (address.setAddress(host))
    d->socket.connectToHost(address, port);
  else
    d->socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
  // The socket keeps what is written while it connects and sends it once connected.
  if (first && n > 0 && d->socket.state() != QAbstractSocket::UnconnectedState)
    d->socket.write(reinterpret_cast<const char*>(first), n);
}

TcpConnection::State TcpConnection::state() const {
  switch (d->socket.state()) {
    case QAbstractSocket::ConnectedState:
      return Connected;
    case QAbstractSocket::UnconnectedState:
      return Unconnected;
    default:
      return Connecting;
  }
}

bool TcpConnection::waitForConnected(int ms) {
  return d->socket.waitForConnected(ms) || d->socket.state() == QAbstractSocket::UnconnectedState;
}

qint64 TcpConnection::write(const uint8_t* data, int n) {
  if (d->socket.state() != QAbstractSocket::ConnectedState) return -1;
  const qint64 taken = d->socket.write(reinterpret_cast<const char*>(data), n);
  d->socket.flush();
  return taken;
}

qint64 TcpConnection::bytesToWrite() const { return d->socket.bytesToWrite(); }
void TcpConnection::flush() { d->socket.flush(); }
bool TcpConnection::waitForBytesWritten(int ms) { return d->socket.waitForBytesWritten(ms); }
qint64 TcpConnection::bytesAvailable() const { return d->socket.bytesAvailable(); }
bool TcpConnection::waitForReadyRead(int ms) { return d->socket.waitForReadyRead(ms); }
qint64 TcpConnection::read(uint8_t* out, int n) { return d->socket.read(reinterpret_cast<char*>(out), n); }

QString TcpConnection::errorString() const {
  const QAbstractSocket::SocketError e = d->socket.error();
  if (e == QAbstractSocket::RemoteHostClosedError || e == QAbstractSocket::UnknownSocketError) return ClosedByPeer();
  return d->socket.errorString();
}

void TcpConnection::close() {
  if (d->socket.state() == QAbstractSocket::UnconnectedState) return;
  d->socket.disconnectFromHost();
  if (d->socket.state() != QAbstractSocket::UnconnectedState) d->socket.abort();
}

#endif
