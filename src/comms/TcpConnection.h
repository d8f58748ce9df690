#pragma once
// One TCP connection of the Modbus TCP client. The client opens a new connection for every request, so
// opening, one exchange and closing must cost as little as they can: on POSIX systems this is a native
// non-blocking socket that is waited on with poll() only while an exchange waits, with no event-loop
// notifier to register and none of a toolkit socket's queries after connecting; elsewhere a QTcpSocket
// does the same behind this interface.
//
// The caller does the waiting in slices (see the core's exchanges): every wait here sleeps in the
// operating system for at most the given milliseconds and returns whether what it waited for came.
// Nothing here runs events. What the peer sees is the same either way: a connect, the bytes written in
// the order written, and a close (FIN) when the connection is closed or released.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>

class TcpConnection {
 public:
  enum State { Unconnected, Connecting, Connected };

  TcpConnection();
  ~TcpConnection();  // closes the connection
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Starts connecting to host (an IPv4 or IPv6 address, or a name looked up for an IPv4 address) on
  // port. The state is then Connecting, Connected, or Unconnected when it failed at once (refused,
  // unknown host, no route).
  // The n bytes at first, when given, are the first to send: they go out as soon as the connection is
  // made. A connection made at once (as on this machine) takes them at once, which also tells that it
  // is made (state Connected) without waiting for it; otherwise they wait until it is made (see
  // bytesToWrite and flush).
  void connectToHost(const QString& host, quint16 port, const uint8_t* first = nullptr, int n = 0);
  State state() const;
  // While Connecting: sleeps until the connection is made or fails, at most ms milliseconds. True when
  // it came to an end either way (see state()).
  bool waitForConnected(int ms);

  // Takes n bytes to send; returns how many were taken (n, or -1 when not connected or the send failed).
  // What the operating system does not take at once is sent as the connection allows (see
  // waitForBytesWritten).
  qint64 write(const uint8_t* data, int n);
  qint64 bytesToWrite() const;
  // Sends as much of the pending bytes as the connection takes now, without waiting.
  void flush();
  // Sleeps until more of the pending bytes could be sent, at most ms milliseconds.
  bool waitForBytesWritten(int ms);

  // Bytes received and not yet read.
  qint64 bytesAvailable() const;
  // Sleeps until bytes arrive or the connection ends, at most ms milliseconds (0: only takes what has
  // arrived). True when bytes were received or the connection ended.
  bool waitForReadyRead(int ms);
  // Takes up to n received bytes into out; returns how many it took.
  qint64 read(uint8_t* out, int n);

  // Why the connection failed or ended: "Connection closed by the adapter." when the peer closed or
  // reset it, otherwise the operating system's text. Empty while nothing failed.
  QString errorString() const;

  // Closes the connection (state Unconnected); bytes not yet sent are dropped.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
