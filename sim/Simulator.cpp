/*
 * Builds the simulator from command-line options and description lines, then serves each line and
 * runs control commands read from standard input or a control port. parseArgs, loadFile and
 * addDescription only record LineEntry records and Meter objects. start must follow them: it opens
 * the truth file, attaches meters to lines, creates an RtuServer or a TcpServer (plus an optional
 * SetupServer) per line, and starts the one-second tick that advances every meter. execute turns
 * one command into reply lines; the socket and stdin readers both call it and send its replies
 * back.
 */
#include "Simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace sim {

namespace {

// Drops everything from the first '#' on, then splits on runs of whitespace and skips empty
// pieces. For example, "meter 3 F  # spare" gives ["meter", "3", "F"], and a line holding only a
// comment gives an empty list.
QStringList Tokens(const QString& text) {
  QString t = text;
  const int hash = static_cast<int>(t.indexOf('#'));
  if (hash >= 0) t.truncate(hash);
  return t.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

bool SplitSetting(const QString& token, QString* key, QString* value, QString* err) {
  const int eq = static_cast<int>(token.indexOf('='));
  // eq is -1 when there is no '=' and 0 when the token starts with one; both are rejected, so a
  // key is never empty. The value may be empty: "parity=" gives key "parity" and value "".
  if (eq <= 0) {
    *err = "expected key=value, not \"" + token + "\"";
    return false;
  }
  *key = token.left(eq).toLower();
  *value = token.mid(eq + 1);
  return true;
}

bool ParityOption(const QString& v, char* out) {
  // Takes n, e or o in either case and stores the upper-case letter. On any other value it returns
  // false and leaves *out unchanged.
  const QString p = v.toUpper();
  if (p != "N" && p != "E" && p != "O") return false;
  *out = p.at(0).toLatin1();
  return true;
}

}  // namespace

QString Simulator::Usage() {
  return QStringLiteral(
      "Usage: meter-sim [options]\n"
      "Simulates Modbus flow meters on serial lines (RTU) and behind a serial-device server (TCP).\n"
      "  --tcp HOST:PORT        Modbus TCP line \"tcp\" (port 0: any free port, see the ready line)\n"
      "  --telnet PORT|off      set-up port of the \"tcp\" line (normally 9999; off by default)\n"
      "  --version V            software version the set-up port reports (default 6.1)\n"
      "  --setup-wait MS        time for Enter after the set-up banner (default 3000)\n"
      "  --reboot MS            reboot pause after saving the set-up (default 3000)\n"
      "  --rtu DEVICE           Modbus RTU line \"rtu\" on a serial device (e.g. one end of a socat pty pair)\n"
      "  --line \"NAME rtu|tcp ENDPOINT [key=value...]\"   a further line\n"
      "  --meter \"NUMBER TYPE [key=value...]\"            a meter (type F, X, P or T)\n"
      "  --config FILE          description file: one \"line ...\" or \"meter ...\" per line\n"
      "  --control [HOST:]PORT  control port for run-time commands (also read from standard input)\n"
      "  --truth FILE           one line per request a meter heard: time, line, meter, function, register,\n"
      "                         count, the words served and the faults played\n"
      "  --verbose              log every frame on standard error\n"
      "Prints \"ready ...\" on standard output once listening; SIGTERM or SIGINT ends it.\n");
}

Simulator::~Simulator() {
  if (!truth_) return;
  // The handle given to SetTruthFile in start is withdrawn before the stream is closed.
  SetTruthFile(nullptr);
  std::fclose(truth_);
}

Simulator::Simulator(QObject* parent) : QObject(parent) {
  connect(&control_, &QTcpServer::newConnection, this, &Simulator::onControlConnection);
  // Keeps the usage counters integrated while nobody reads them.
  tick_.setInterval(1000);
  // Each tick passes one Now() reading to every meter's advance. The timer is started only at the
  // end of start.
  connect(&tick_, &QTimer::timeout, this, [this] {
    const double t = Now();
    for (auto& m : meters_) m->advance(t);
  });
}

// Options are read in order. --line, --meter and --config are parsed at once. --tcp and --rtu are
// only remembered and become lines named "tcp" and "rtu" after the loop, so set-up options may
// come before or after --tcp. If --tcp is repeated, only the last value counts.
bool Simulator::parseArgs(const QStringList& args, QString* err) {
  QString tcp, rtu;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Takes the next argument as the option's value and moves i past it. At the end of the list it
    // fails: "--rtu" alone gives "--rtu needs a value".
    auto value = [&](QString* out) {
      if (i + 1 >= args.size()) {
        *err = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    QString v;
    if (a == "-h" || a == "--help") {
      helpRequested = true;
    } else if (a == "--verbose" || a == "-v") {
      verbose_ = true;
    } else if (a == "--tcp") {
      if (!value(&tcp)) return false;
    } else if (a == "--rtu") {
      if (!value(&rtu)) return false;
    } else if (a == "--telnet" || a == "--version" || a == "--setup-wait" || a == "--reboot") {
      if (!value(&v)) return false;
      // The option loses its leading "--" and becomes a setting token. For example, "--reboot 500"
      // becomes "reboot=500". It is later passed to addLine for the "tcp" line and checked like a
      // description setting.
      cliTcpOptions_ << a.mid(2) + "=" + v;
    } else if (a == "--line" || a == "--meter") {
      // For example, --meter "5 F" becomes the description line "meter 5 F".
      if (!value(&v) || !addDescription(a.mid(2) + " " + v, err)) return false;
    } else if (a == "--config") {
      if (!value(&v) || !loadFile(v, err)) return false;
    } else if (a == "--control") {
      if (!value(&controlSpec_)) return false;
    } else if (a == "--truth") {
      if (!value(&truthPath_)) return false;
    } else {
      *err = "unknown argument \"" + a + "\" (see --help)";
      return false;
    }
  }
  // The tcp line is added only here, after the loop, so it gets every set-up option however the
  // options were ordered.
  if (!tcp.isEmpty() && !addLine(QStringList{"tcp", "tcp", tcp} + cliTcpOptions_, err)) return false;
  // Set-up options have no line to apply to without --tcp. The message names the first one, e.g.
  // "--telnet needs --tcp".
  if (tcp.isEmpty() && !cliTcpOptions_.isEmpty()) {
    *err = "--" + cliTcpOptions_.first().section('=', 0, 0) + " needs --tcp";
    return false;
  }
  if (!rtu.isEmpty() && !addLine(QStringList{"rtu", "rtu", rtu}, err)) return false;
  return true;
}

bool Simulator::loadFile(const QString& path, QString* err) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *err = "cannot read " + path + ": " + f.errorString();
    return false;
  }
  // n counts every physical line, blank and comment lines included, so the reported number matches
  // the position in the file.
  int n = 0;
  while (!f.atEnd()) {
    ++n;
    const QString line = QString::fromUtf8(f.readLine());
    if (!addDescription(line, err)) {
      *err = path + " line " + QString::number(n) + ": " + *err;
      return false;
    }
  }
  return true;
}

bool Simulator::addDescription(const QString& text, QString* err) {
  const QStringList t = Tokens(text);
  if (t.isEmpty()) return true;
  // The first word is compared case-sensitively; "Line" is rejected.
  if (t[0] == "line") return addLine(t.mid(1), err);
  if (t[0] == "meter") return addMeter(t.mid(1), err);
  *err = "expected \"line\" or \"meter\", not \"" + t[0] + "\"";
  return false;
}

Simulator::LineEntry* Simulator::findLine(const QString& name) {
  for (auto& e : lines_)
    if (e->line->name == name) return e.get();
  return nullptr;
}

// t holds name, kind and endpoint, then settings. Names must be unique. The endpoint is not
// checked here; it is used only when start creates the servers.
bool Simulator::addLine(const QStringList& t, QString* err) {
  if (t.size() < 3 || (t[1] != "rtu" && t[1] != "tcp")) {
    *err = "a line is: <name> rtu|tcp <device or host:port> [key=value...]";
    return false;
  }
  if (findLine(t[0])) {
    *err = "line \"" + t[0] + "\" given twice";
    return false;
  }
  auto e = std::make_unique<LineEntry>();
  e->line = std::make_unique<Line>();
  e->line->name = t[0];
  e->line->kind = t[1];
  e->line->endpoint = t[2];
  // A tcp line accepts the set-up options and the serial settings; an rtu line accepts only parity
  // and stop.
  const QStringList known = t[1] == "tcp" ? QStringList{"telnet", "version", "setup-wait", "reboot", "parity", "stop"}
                                          : QStringList{"parity", "stop"};
  for (const QString& token : t.mid(3)) {
    QString k, v;
    if (!SplitSetting(token, &k, &v, err)) return false;
    if (!known.contains(k)) {
      *err = "line " + t[0] + ": unknown setting \"" + k + "\" (" + known.join(", ") + ")";
      return false;
    }
    bool ok = true;
    // Each token matches exactly one of the checks below, and that check sets ok.
    if (k == "parity") ok = ParityOption(v, &e->line->parity);
    // The comma expression stores the stop bits only when the value is "1" or "2"; the stored
    // value then makes ok true.
    if (k == "stop") ok = (v == "1" || v == "2") && (e->line->stopBits = v.toInt(), true);
    // The version must be a digit, a dot and a digit, e.g. "6.1", which matches the
    // three-character version the set-up port reports.
    if (k == "version") ok = QRegularExpression("^\\d\\.\\d$").match(v).hasMatch();
    // toInt sets ok before "&& ok" reads it, so non-numbers and negatives are rejected and 0 is
    // accepted.
    if (k == "setup-wait" || k == "reboot") ok = v.toInt(&ok) >= 0 && ok;
    if (k == "telnet") ok = v == "off" || (v.toInt(&ok) >= 0 && ok && v.toInt() <= 65535);
    if (!ok) {
      *err = "line " + t[0] + ": bad " + k + " \"" + v + "\"";
      return false;
    }
    // Every accepted setting is also kept as text in options. A key given twice keeps its last
    // value.
    e->options[k] = v;
  }
  lines_.push_back(std::move(e));
  return true;
}

bool Simulator::addMeter(const QStringList& t, QString* err) {
  bool ok = false;
  // t.value(0) gives an empty string for an empty list, so toInt fails instead of indexing out of
  // range.
  const int number = t.value(0).toInt(&ok);
  // The type must match one of the four letters exactly, in upper case.
  if (t.size() < 2 || !ok || number < 1 || number > 246 || !QStringList{"F", "X", "P", "T"}.contains(t[1])) {
    *err = "a meter is: <number 1-246> F|X|P|T [key=value...]";
    return false;
  }
  // A shared pointer is used because start may append the same Meter to the meter lists of several
  // lines.
  auto m = std::make_shared<Meter>(number, t[1]);
  for (const QString& token : t.mid(2)) {
    QString k, v;
    if (!SplitSetting(token, &k, &v, err)) return false;
    if (!m->apply(k, v, err)) {
      *err = "meter " + t[0] + ": " + *err;
      return false;
    }
  }
  meters_.push_back(m);
  return true;
}

bool Simulator::start(QString* err) {
  if (lines_.empty()) {
    *err = "no line to serve: give --tcp, --rtu, --line or a description file";
    return false;
  }
  if (!truthPath_.isEmpty()) {
    // Mode "w" empties any existing truth file.
    truth_ = std::fopen(QFile::encodeName(truthPath_).constData(), "w");
    if (!truth_) {
      *err = "cannot write " + truthPath_;
      return false;
    }
    SetTruthFile(truth_);
  }
  for (auto& m : meters_) {
    const QStringList names = m->lines;
    for (auto& e : lines_) {
      // A meter with an empty lines list goes on every line.
      if (!names.isEmpty() && !names.contains(e->line->name)) continue;
      // Two meters with the same number on one line are refused, e.g. "meter 3 twice on line tcp".
      for (auto& other : e->line->meters)
        if (other->number == m->number) {
          *err = "meter " + QString::number(m->number) + " twice on line " + e->line->name;
          return false;
        }
      e->line->meters.append(m);
    }
    // Each line name a meter lists must exist; a name that matches no line ends start with an
    // error.
    for (const QString& n : names)
      if (!findLine(n)) {
        *err = "meter " + QString::number(m->number) + ": no line \"" + n + "\"";
        return false;
      }
  }
  // Servers are created in the order the lines were added. The first one that fails to start stops
  // start and passes its error on.
  for (auto& e : lines_) {
    Line* line = e->line.get();
    if (line->kind == "rtu") {
      e->rtu = new RtuServer(line, verbose_, this);
      if (!e->rtu->start(err)) return false;
      continue;
    }
    e->tcp = new TcpServer(line, verbose_, this);
    if (!e->tcp->start(err)) return false;
    // A set-up server exists only when the telnet option is given and is not "off".
    const QString telnet = e->options.value("telnet", "off");
    if (telnet != "off") {
      e->setup = new SetupServer(line, e->tcp, this);
      // addLine already limited this value to 0–65535, so the cast keeps the number unchanged.
      e->setup->requestedPort = static_cast<quint16>(telnet.toInt());
      if (e->options.contains("version")) e->setup->version = e->options["version"];
      if (e->options.contains("setup-wait")) e->setup->setupWaitMs = e->options["setup-wait"].toInt();
      if (e->options.contains("reboot")) e->setup->rebootMs = e->options["reboot"].toInt();
      if (!e->setup->start(err)) return false;
    }
  }
  if (!controlSpec_.isEmpty()) {
    const int colon = static_cast<int>(controlSpec_.lastIndexOf(':'));
    const QHostAddress host(colon > 0 ? controlSpec_.left(colon) : QString("127.0.0.1"));
    bool ok = false;
    const int port = controlSpec_.mid(colon + 1).toInt(&ok);
    // host.isNull() catches text that is not an IP address.
    if (host.isNull() || !ok || port < 0 || port > 65535) {
      *err = "bad control address \"" + controlSpec_ + "\"";
      return false;
    }
    if (!control_.listen(host, static_cast<quint16>(port))) {
      *err = "cannot listen on " + controlSpec_ + " (control): " + control_.errorString();
      return false;
    }
  }
#ifdef Q_OS_UNIX
  // Standard input (descriptor 0) is watched through the event loop; onStdin reads it.
  stdin_ = new QSocketNotifier(0, QSocketNotifier::Read, this);
  connect(stdin_, &QSocketNotifier::activated, this, &Simulator::onStdin);
#endif
  // Advancing every meter now makes its counters start from this moment rather than from the first
  // tick.
  const double t = Now();
  for (auto& m : meters_) m->advance(t);
  tick_.start();
  return true;
}

QString Simulator::readyLine() const {
  QString s = "ready";
  for (auto& e : lines_) {
    if (e->rtu) s += " " + e->line->name + "=" + e->line->endpoint;
    if (e->tcp) s += QString(" %1=%2:%3").arg(e->line->name, e->tcp->host().toString()).arg(e->tcp->port());
    if (e->setup) s += QString(" %1-telnet=%2:%3").arg(e->line->name, e->tcp->host().toString()).arg(e->setup->port());
  }
  if (control_.isListening())
    s += QString(" control=%1:%2").arg(control_.serverAddress().toString()).arg(control_.serverPort());
  return s;
}

// Selector forms: "3" picks every meter numbered 3 on any line, "tcp:3" picks meter 3 only if it
// is on line tcp, "*" or "all" picks every meter, and "tcp:*" picks all meters of line tcp. The
// line is the text before the first colon; the number is the text after the last. On failure the
// list is empty and err is set.
QList<Meter*> Simulator::select(const QString& selector, QString* err) {
  QList<Meter*> out;
  QString lineName = selector.contains(':') ? selector.section(':', 0, 0) : QString();
  const QString num = selector.section(':', -1);
  bool ok = false;
  const int n = num.toInt(&ok);
  LineEntry* e = lineName.isEmpty() ? nullptr : findLine(lineName);
  if (!lineName.isEmpty() && !e) {
    *err = "no line \"" + lineName + "\"";
    return out;
  }
  if (num != "*" && num != "all" && !ok) {
    *err = "bad meter \"" + selector + "\" (<number>, <line>:<number> or *)";
    return out;
  }
  for (auto& m : meters_) {
    // ok is true only for a numeric selector, so "*" and "all" skip the number filter.
    if (ok && m->number != n) continue;
    if (e && !e->line->meters.contains(m)) continue;
    out << m.get();
  }
  if (out.isEmpty()) *err = "no meter " + selector;
  return out;
}

QStringList Simulator::execute(const QString& command) {
  const QStringList t = Tokens(command);
  // A blank or comment-only command returns no lines at all, not even "ok".
  if (t.isEmpty()) return {};
  if (verbose_) Log("command: " + command);
  // Only the command word is case-insensitive; its arguments are taken as written.
  const QString cmd = t[0].toLower();
  QString err;
  auto fail = [&](const QString& e) { return QStringList{"error " + e}; };
  // One time reading serves the whole command: the values shown by get and the deadline set by
  // hold.
  const double now = Now();

  if (cmd == "help") {
    return {"fault <meter> <fault>[*count]...   silent short[:n] badcrc wrongfc[:fc] wrongaddr[:a]",
            "                                   exception:<code> delay:<ms> wrongtid drop",
            "clear <meter> [<fault>]            remove faults",
            "hold <meter> [<ms>|once] | release <meter>   the meter's button (answers at 247 while held; once: let go after the first number write)",
            "power <meter>                      power-cycle: the parity register takes effect",
            "set <meter> key=value...           flow, temp, pressure, usage, units, fw, id, parity, irN, hrN",
            "get [<meter>]                      current values and faults",
            "line <name> down|up                the line stops or starts answering (TCP: stops listening)",
            "line <name> parity=N|E|O stop=1|2  the line's serial settings",
            "setup <line> noversion|badversion|silent|hangup:N|negotiate|clear   set-up port faults",
            "status | quit",
            "<meter> is a number, <line>:<number> or *",
            "ok"};
  }
  if (cmd == "quit") {
    // quit is deferred to the event loop, so execute still returns and its caller can send "ok"
    // before the loop ends.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return {"ok"};
  }
  if (cmd == "status") {
    QStringList out;
    for (auto& e : lines_) {
      QString s = QString("line %1 %2 %3 parity=%4 stop=%5 down=%6 meters=%7")
                      .arg(e->line->name, e->line->kind, e->line->endpoint)
                      .arg(QChar(e->line->parity)).arg(e->line->stopBits).arg(e->line->down ? 1 : 0)
                      .arg(e->line->meters.size());
      if (e->setup) {
        const SetupServer::Settings st = e->setup->settings();
        s += QString(" version=%1 configured=%2 rebooting=%3 baud=%4 databits=%5 refused=%6")
                 .arg(e->setup->version).arg(e->setup->configured ? 1 : 0).arg(e->setup->rebooting() ? 1 : 0)
                 .arg(st.baud).arg(st.dataBits).arg(e->setup->refusals);
      }
      out << s;
    }
    return out << "ok";
  }
  if (cmd == "setup") {
    LineEntry* e = findLine(t.value(1));
    if (!e || !e->setup || t.size() < 3) return fail("usage: setup <line with a set-up port> FAULT... | clear");
    SetupServer* su = e->setup;
    // Tokens are applied in order, so those before a bad token stay applied. "clear" resets every
    // fault flag and hangupAfter, but not the refusals count.
    for (const QString& f : t.mid(2)) {
      bool ok = true;
      if (f == "clear") {
        su->noVersion = su->badVersion = su->silent = su->negotiate = false;
        su->hangupAfter = -1;
      } else if (f == "noversion") {
        su->noVersion = true;
      } else if (f == "badversion") {
        su->badVersion = true;
      } else if (f == "silent") {
        su->silent = true;
      } else if (f == "negotiate") {
        su->negotiate = true;
      } else if (f.startsWith("hangup:")) {
        su->hangupAfter = f.mid(7).toInt(&ok);
        // The N of hangup:N must be a whole number of 0 or more.
        ok = ok && su->hangupAfter >= 0;
      } else {
        ok = false;
      }
      if (!ok) return fail("unknown set-up fault \"" + f + "\" (noversion, badversion, silent, hangup:N, negotiate, clear)");
    }
    return {"ok"};
  }
  // A '=' in the third word tells a serial-settings command apart from "line <name> down|up".
  if (cmd == "line" && t.size() > 2 && t[2].contains('=')) {
    // Serial settings of a line changed at run time: "line <name> parity=E stop=2".
    LineEntry* e = findLine(t.value(1));
    if (!e) return fail("no line \"" + t.value(1) + "\"");
    for (const QString& token : t.mid(2)) {
      QString k, v;
      if (!SplitSetting(token, &k, &v, &err)) return fail(err);
      // ok starts false, so any key other than parity or stop is refused. Settings before the bad
      // token stay applied.
      bool ok = false;
      if (k == "parity") ok = ParityOption(v, &e->line->parity);
      if (k == "stop") ok = (v == "1" || v == "2") && (e->line->stopBits = v.toInt(), true);
      if (!ok) return fail("bad line setting \"" + token + "\" (parity=N|E|O, stop=1|2)");
    }
    return {"ok"};
  }
  if (cmd == "line") {
    LineEntry* e = findLine(t.value(1));
    if (!e || (t.value(2) != "down" && t.value(2) != "up")) return fail("usage: line <name> down|up | parity=N|E|O stop=1|2");
    const bool down = t[2] == "down";
    // A TCP line stops or resumes listening through its server. Any other line only gets the down
    // flag on its Line.
    if (e->tcp) {
      if (!e->tcp->setDown(down)) return fail("cannot listen again on " + e->line->endpoint);
    } else {
      e->line->down = down;
    }
    return {"ok"};
  }
  if (cmd == "get") {
    // With no selector, get describes every meter.
    QList<Meter*> ms = select(t.value(1, "*"), &err);
    if (ms.isEmpty()) return fail(err);
    QStringList out;
    for (Meter* m : ms) out << "meter " + m->describe(now);
    return out << "ok";
  }
  const QStringList known{"fault", "clear", "hold", "release", "power", "set"};
  if (!known.contains(cmd)) return fail("unknown command \"" + t[0] + "\" (help lists them)");
  if (t.size() < 2) return fail(cmd + " needs a meter");
  // The commands below all need a selector. When no meter matches, select's message is the reply.
  QList<Meter*> ms = select(t[1], &err);
  if (ms.isEmpty()) return fail(err);
  if (cmd == "fault") {
    if (t.size() < 3) return fail("fault needs a fault");
    QList<Fault> faults;
    // Every fault is parsed before any is set, so one bad fault leaves all meters unchanged.
    for (const QString& faultText : t.mid(2)) {
      Fault f;
      if (!Fault::Parse(faultText, &f, &err)) return fail(err);
      faults << f;
    }
    for (Meter* m : ms)
      for (const Fault& f : faults) m->setFault(f);
  } else if (cmd == "clear") {
    for (Meter* m : ms) m->clearFaults(t.value(2));
  } else if (cmd == "hold") {
    bool ok = true;
    const bool once = t.value(2) == "once";  // let go after the first accepted number write
    // Without a time, or with "once", the hold has no deadline (-1). "hold 3 500" sets holdUntil
    // to now + 0.5 s.
    const int ms_ = t.size() > 2 && !once ? t[2].toInt(&ok) : -1;
    // A time of zero or less is refused. ok starts true, so it turns false only when a time was
    // actually parsed and was not a number.
    if (!ok || (t.size() > 2 && !once && ms_ <= 0)) return fail("bad hold time \"" + t[2] + "\"");
    int held = 0;
    for (Meter* m : ms) {
      // Meters without a button are skipped; the command fails only if no selected meter was held.
      if (!m->hasButton()) continue;  // pressure and temperature transmitters have none
      m->held = true;
      m->holdUntil = ms_ > 0 ? now + ms_ / 1000.0 : -1;
      m->releaseAfterWrite = once;
      ++held;
    }
    if (!held) return fail("meter " + t[1] + " has no button");
  } else if (cmd == "release") {
    for (Meter* m : ms) m->held = false, m->holdUntil = -1, m->releaseAfterWrite = false;
  } else if (cmd == "power") {
    // A power cycle makes the stored parity register take effect and ends any hold.
    for (Meter* m : ms) m->activeParity = m->parity, m->held = false, m->holdUntil = -1, m->releaseAfterWrite = false;
  } else if (cmd == "set") {
    if (t.size() < 3) return fail("set needs key=value");
    for (const QString& token : t.mid(2)) {
      QString k, v;
      if (!SplitSetting(token, &k, &v, &err)) return fail(err);
      if (k == "on") return fail("a meter's lines are fixed at start");
      // Each setting goes to every selected meter in turn. The first failure ends the command, and
      // settings already made stay.
      for (Meter* m : ms)
        if (!m->apply(k, v, &err)) return fail(err);
    }
  }
  return {"ok"};
}

void Simulator::onControlConnection() {
  // Every pending connection is taken on each signal. Each socket deletes itself after
  // disconnecting.
  while (QTcpSocket* s = control_.nextPendingConnection()) {
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
      // Only complete lines run; a partial line stays buffered until its newline arrives. A
      // comment-only line gets back a single empty line.
      while (s->canReadLine()) {
        const QString line = QString::fromUtf8(s->readLine()).trimmed();
        if (line.isEmpty()) continue;
        s->write((execute(line).join('\n') + '\n').toUtf8());
        s->flush();
      }
    });
  }
}

void Simulator::onStdin() {
#ifdef Q_OS_UNIX
  char buf[4096];
  // Reads at most 4096 bytes per notification.
  const qint64 n = ::read(0, buf, sizeof buf);
  // Zero means end of input and a negative value means the read failed, e.g. in the background
  // with SIGTTIN ignored. Disabling the notifier stops it from firing again.
  if (n <= 0) {
    stdin_->setEnabled(false);  // end of input: commands come only through the control port now
    return;
  }
  // Bytes build up across reads, so a command split between two reads still runs once its newline
  // arrives.
  stdinBuf_.append(buf, n);
  int nl;
  while ((nl = static_cast<int>(stdinBuf_.indexOf('\n'))) >= 0) {
    const QString line = QString::fromUtf8(stdinBuf_.left(nl)).trimmed();
    stdinBuf_.remove(0, nl + 1);
    if (line.isEmpty()) continue;
    std::printf("%s\n", execute(line).join('\n').toUtf8().constData());
    std::fflush(stdout);
  }
#endif
}

}  // namespace sim
