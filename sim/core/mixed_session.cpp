/*
 * Takes one client from its first byte to a relayed connection. onClientData collects bytes in
 * buffer_ and passes them to the handler for stage_, until a SOCKS or HTTP request names a
 * destination. dial then resolves it, onResolved asks the router and connects, and
 * onRemoteConnected answers the client and starts the relay. From there the two pump methods move
 * data within relayWindow, driven by the sockets' readyRead and bytesWritten signals. Errors go
 * through fail and all endings through finish, which acts only once.
 */
#include "mixed_session.h"

#include "core_log.h"
#include "dns_resolver.h"

#include <QUrl>
#include <QUuid>
#include <QtEndian>

namespace kestivo::zuvicore {

namespace {

enum : char { socksVersion = 0x05 };

QByteArray socksReply(quint8 code)
{
    QByteArray reply("\x05", 1);
    reply.append(static_cast<char>(code));
    reply.append("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
    return reply;
}

} // namespace

MixedSession::MixedSession(QTcpSocket* client, const InboundSettings& settings, const InboundContext& context,
                           QObject* parent)
    : QObject(parent)
    , client_(client)
    , settings_(settings)
    , context_(context)
{
    // Takes the socket over from the listening server, so it is deleted together with the session.
    client->setParent(this);
    info_.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    info_.sourceIP = client->peerAddress().toString();
    info_.sourcePort = QString::number(client->peerPort());
    info_.start = QDateTime::currentDateTimeUtc();
    // Trickling a head, or sending none, does not hold a connection for long.
    headTimer_.setSingleShot(true);
    connect(&headTimer_, &QTimer::timeout, this, [this] { fail(QStringLiteral("request head timed out")); });
    // Runs over the whole exchange up to dial, which stops it. Arriving bytes do not restart it.
    headTimer_.start(context.headTimeoutMs);
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] { fail(QStringLiteral("i/o timeout")); });
    // Without a limit Qt would keep reading from the network while the pumps hold back, and the
    // window would not slow the sender.
    client->setReadBufferSize(relayWindow);
    connect(client, &QTcpSocket::readyRead, this, &MixedSession::onClientData);
    // Written bytes free room in the window. Data already waiting in the other socket may raise no
    // new readyRead, so the pump has to be resumed from here.
    connect(client, &QTcpSocket::bytesWritten, this, [this] {
        if (stage_ == Stage::relaying)
            pumpToClient();
    });
    connect(client, &QTcpSocket::disconnected, this, &MixedSession::finish);
    // During the relay the disconnected signal ends the session instead.
    connect(client, &QTcpSocket::errorOccurred, this, [this] {
        if (stage_ != Stage::relaying)
            finish();
    });
}

MixedSession::~MixedSession()
{
    // Covers a session destroyed without finish, for example along with its inbound. The tracker
    // must not keep a pointer to it.
    if (tracked_ && context_.tracker)
        context_.tracker->remove(this);
}

// Each call handles at most one protocol message for the current stage. Handlers return without
// consuming anything while their message is incomplete, and the next readyRead tries again with
// the longer buffer.
void MixedSession::onClientData()
{
    if (!client_)
        return;
    if (stage_ == Stage::relaying)
        return pumpToRemote();
    // While the destination is dialled, what the client sends waits in its
    // socket; the relay takes it once connected.
    if (stage_ == Stage::connecting)
        return;
    buffer_ += client_->readAll();
    if (buffer_.size() > maxHeadBytes && stage_ != Stage::connecting)
        return fail(QStringLiteral("request head too large"));
    // The first byte decides: 0x05 means SOCKS5, and a capital letter such as the G of GET or the
    // C of CONNECT means HTTP. Anything else, or a protocol this listener has switched off, is
    // closed without a reply. The byte stays in the buffer, because the handler below parses the
    // message from its start.
    if (stage_ == Stage::detect && !buffer_.isEmpty()) {
        if (buffer_.at(0) == socksVersion && settings_.socks) {
            kind_ = Kind::socks;
            info_.inboundType = QStringLiteral("Socks5");
            stage_ = Stage::socksGreeting;
        } else if (settings_.http && buffer_.at(0) >= 'A' && buffer_.at(0) <= 'Z') {
            stage_ = Stage::httpHead;
        } else {
            return finish();
        }
    }
    switch (stage_) {
    case Stage::socksGreeting:
        return handleSocksGreeting();
    case Stage::socksAuth:
        return handleSocksAuth();
    case Stage::socksRequest:
        return handleSocksRequest();
    case Stage::httpHead:
        return handleHttpHead();
    default:
        return;
    }
}

// Tells whether the client's address lies in a subnet that needs no password. If the client is
// gone, the null address matches no IPv4 or IPv6 subnet.
bool MixedSession::skipsAuth() const
{
    const QHostAddress peer = client_ ? client_->peerAddress() : QHostAddress();
    for (const auto& subnet : settings_.skipAuth)
        if (peer.isInSubnet(subnet))
            return true;
    return false;
}

// Joins both parts in the form the users list has, so "bob" and "pw" must match the entry "bob:pw"
// exactly, including case.
bool MixedSession::authorised(const QByteArray& user, const QByteArray& password) const
{
    const QString given = QString::fromUtf8(user) + QLatin1Char(':') + QString::fromUtf8(password);
    return settings_.users.contains(given);
}

// Reads the version, a method count and that many method bytes. For 05 02 00 02 the count is 2, so
// four bytes are needed and the methods are 00 and 02.
void MixedSession::handleSocksGreeting()
{
    if (buffer_.size() < 2)
        return;
    const int count = static_cast<quint8>(buffer_.at(1));
    if (buffer_.size() < 2 + count)
        return;
    const QByteArray methods = buffer_.mid(2, count);
    buffer_.remove(0, 2 + count);
    const bool needAuth = !settings_.users.isEmpty() && !skipsAuth();
    // Exactly one method is acceptable: 0x02 (user and password) when authentication is needed,
    // otherwise 0x00. A client that offers only 0x02 is therefore refused where no password is
    // needed.
    const char wanted = needAuth ? 0x02 : 0x00;
    if (!methods.contains(wanted)) {
        client_->write(QByteArray("\x05\xFF", 2));
        return fail(QStringLiteral("no acceptable authentication method"));
    }
    client_->write(QByteArray("\x05", 1) + QByteArray(1, wanted));
    stage_ = needAuth ? Stage::socksAuth : Stage::socksRequest;
    // The client may have sent its next message along with this one. Those bytes are already out
    // of the socket and would raise no further readyRead, so they are handled now.
    if (!buffer_.isEmpty())
        onClientData();
}

// Reads a version byte, then user and password, each after its length byte. For 01 03 b o b 02 p w
// the user length is 3, the password length is at index 5, and the message is 3 + 3 + 2 = 8 bytes.
// The size is checked before each length is used.
void MixedSession::handleSocksAuth()
{
    if (buffer_.size() < 2)
        return;
    const int userLength = static_cast<quint8>(buffer_.at(1));
    if (buffer_.size() < 3 + userLength)
        return;
    const int passwordLength = static_cast<quint8>(buffer_.at(2 + userLength));
    if (buffer_.size() < 3 + userLength + passwordLength)
        return;
    const QByteArray user = buffer_.mid(2, userLength);
    const QByteArray password = buffer_.mid(3 + userLength, passwordLength);
    buffer_.remove(0, 3 + userLength + passwordLength);
    if (!authorised(user, password)) {
        client_->write(QByteArray("\x01\x01", 2));
        return fail(QStringLiteral("authentication failed"));
    }
    client_->write(QByteArray("\x01\x00", 2));
    stage_ = Stage::socksRequest;
    if (!buffer_.isEmpty())
        onClientData();
}

// The length depends on the address type: 10 bytes for IPv4, 22 for IPv6, and 7 plus the name
// length for a domain. For "example.com" (11 bytes) that is 18, with the port in the last two.
// Five bytes are needed first, because a domain's length byte is at index 4.
void MixedSession::handleSocksRequest()
{
    if (buffer_.size() < 5)
        return;
    const quint8 command = static_cast<quint8>(buffer_.at(1));
    const quint8 addressType = static_cast<quint8>(buffer_.at(3));
    qsizetype length = 0;
    QString host;
    if (addressType == 0x01) {
        length = 4 + 4 + 2;
        if (buffer_.size() < length)
            return;
        QHostAddress address;
        address.setAddress(qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(buffer_.constData() + 4)));
        host = address.toString();
    } else if (addressType == 0x03) {
        const int nameLength = static_cast<quint8>(buffer_.at(4));
        length = 4 + 1 + nameLength + 2;
        if (buffer_.size() < length)
            return;
        host = QString::fromUtf8(buffer_.mid(5, nameLength));
    } else if (addressType == 0x04) {
        length = 4 + 16 + 2;
        if (buffer_.size() < length)
            return;
        host = QHostAddress(reinterpret_cast<const quint8*>(buffer_.constData() + 4)).toString();
    } else {
        client_->write(socksReply(0x08));
        return fail(QStringLiteral("address type not supported"));
    }
    const quint16 port = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(buffer_.constData() + length - 2));
    // Only the request is removed. Data the client sent right behind it stays in buffer_ until
    // onRemoteConnected passes it on.
    buffer_.remove(0, length);
    if (command != 0x01) {
        client_->write(socksReply(0x07));
        return fail(QStringLiteral("command not supported"));
    }
    dial(host, port);
}

// Waits for the blank line that ends the head, then checks the request line, the credentials and
// the target, in that order. What follows the head remains in buffer_ as the start of a body or a
// tunnel.
void MixedSession::handleHttpHead()
{
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = buffer_.left(end);
    buffer_.remove(0, end + 4);
    QList<QByteArray> lines = head.split('\n');
    // Splitting at the line feed leaves a carriage return on each line; trimming removes it.
    for (QByteArray& line : lines)
        line = line.trimmed();
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    if (requestLine.size() != 3) {
        client_->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        return fail(QStringLiteral("malformed request"));
    }
    QByteArray authorization;
    for (const QByteArray& line : lines.mid(1))
        if (line.toLower().startsWith("proxy-authorization:"))
            authorization = line.mid(line.indexOf(':') + 1).trimmed();
    if (!settings_.users.isEmpty() && !skipsAuth()) {
        // A missing header or another scheme leaves decoded empty, so no colon is found and the
        // client gets the 407 reply. The split is at the first colon, so "bob:a:b" gives the
        // password "a:b".
        const QByteArray decoded = authorization.startsWith("Basic ")
            ? QByteArray::fromBase64(authorization.mid(6).trimmed())
            : QByteArray();
        const qsizetype colon = decoded.indexOf(':');
        if (colon < 0 || !authorised(decoded.left(colon), decoded.mid(colon + 1))) {
            client_->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                           "realm=\"ZuviCore\"\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            return fail(QStringLiteral("proxy authentication required"));
        }
    }
    if (requestLine[0] == "CONNECT") {
        kind_ = Kind::httpConnect;
        info_.inboundType = QStringLiteral("HTTPS");
        // The leading slashes make QUrl read "example.com:443" as host and port instead of taking
        // the part before the colon for a scheme. A target without a port gives -1 and is refused
        // below.
        const QUrl authority(QStringLiteral("//") + QString::fromUtf8(requestLine[1]));
        if (authority.host().isEmpty() || authority.port() <= 0) {
            client_->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            return fail(QStringLiteral("malformed CONNECT target"));
        }
        return dial(authority.host(), static_cast<quint16>(authority.port()));
    }
    kind_ = Kind::httpPlain;
    info_.inboundType = QStringLiteral("HTTP");
    const QUrl url(QString::fromUtf8(requestLine[1]));
    if (url.scheme().toLower() != QLatin1String("http") || url.host().isEmpty()) {
        client_->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        return fail(QStringLiteral("not a proxy request"));
    }
    // One request per connection to the destination keeps the relay simple:
    // the client opens a new connection for the next request.
    QByteArray rewritten = requestLine[0] + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' '
        + requestLine[2] + "\r\n";
    if (!rewritten.contains(" /"))
        rewritten = requestLine[0] + " / " + requestLine[2] + "\r\n";
    for (const QByteArray& line : lines.mid(1)) {
        const QByteArray lower = line.toLower();
        // These headers concern only the hop between client and proxy. Dropping "proxy-" lines
        // also keeps the proxy password from the destination, and the Connection line is replaced
        // by the one added below.
        if (lower.startsWith("proxy-") || lower.startsWith("connection:") || lower.startsWith("keep-alive:"))
            continue;
        rewritten += line + "\r\n";
    }
    rewritten += "Connection: close\r\n\r\n";
    firstRequest_ = rewritten + buffer_;
    // The body bytes are now part of firstRequest_; left here, onRemoteConnected would send them
    // twice.
    buffer_.clear();
    dial(url.host(), static_cast<quint16>(url.port(80)));
}

// Hands over from the head timer to the connect timer, whose ten seconds cover both the lookup and
// the connection attempt. The stage is set before resolving, because onResolved ignores an answer
// in any other stage.
void MixedSession::dial(const QString& host, quint16 port)
{
    stage_ = Stage::connecting;
    info_.host = host;
    info_.destinationPort = QString::number(port);
    headTimer_.stop();
    connectTimer_.start(connectTimeoutMs);
    // The session can be deleted before the resolver answers, so the callback checks this pointer
    // first.
    QPointer<MixedSession> self(this);
    context_.resolver->resolve(host, this,
                               [self, host, port](const QList<QHostAddress>& addresses, const QString& error) {
                                   if (self)
                                       self->onResolved(host, port, addresses, error);
                               });
}

void MixedSession::onResolved(const QString& host, quint16 port, const QList<QHostAddress>& addresses,
                              const QString& error)
{
    // The connect timeout or a client that left may already have ended the session.
    if (stage_ != Stage::connecting)
        return;
    if (addresses.isEmpty())
        return fail(error);
    QHostAddress address = addresses.first();
    // Prefers the first IPv4 address and otherwise keeps the first of the list.
    for (const QHostAddress& candidate : addresses)
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate;
            break;
        }
    // If the client gave an IP address instead of a name, it is recorded as the destination IP and
    // the host is left empty. The log lines below and in fail then use the IP.
    QHostAddress literal;
    if (!literal.setAddress(host))
        info_.destinationIP = address.toString();
    else
        info_.destinationIP = host, info_.host.clear();
    const RouteDecision decision = context_.router->route(host, address, port, settings_.forcedProxy);
    info_.rule = decision.rule;
    info_.rulePayload = decision.rulePayload;
    // The chain is stored in reverse, so the path A, B becomes B, A. fail relies on this when it
    // takes the last entry as the rule's target.
    for (auto it = decision.path.crbegin(); it != decision.path.crend(); ++it)
        info_.chains << *it;
    const QString target
        = (info_.host.isEmpty() ? info_.destinationIP : info_.host) + QLatin1Char(':') + info_.destinationPort;
    const QString using_ = decision.path.isEmpty() ? QStringLiteral("DIRECT") : decision.path.join(QLatin1Char('/'));
    const QString matched = decision.rule.isEmpty()
        ? QString()
        : QStringLiteral(" match %1%2")
              .arg(decision.rule,
                   decision.rulePayload.isEmpty() ? QString()
                                                  : QLatin1Char('(') + decision.rulePayload + QLatin1Char(')'));
    CoreLog::instance().info(
        QStringLiteral("[TCP] %1:%2 --> %3%4 using %5").arg(info_.sourceIP, info_.sourcePort, target, matched, using_));
    // fail recognises the word "rejected" at the start of the reason and picks the SOCKS code from
    // it, so the wording must stay in step.
    if (decision.reject)
        return fail(QStringLiteral("rejected by %1").arg(decision.path.value(decision.path.size() - 1)));
    remote_ = new QTcpSocket(this);
    remote_->setReadBufferSize(relayWindow);
    connect(remote_, &QTcpSocket::connected, this, &MixedSession::onRemoteConnected);
    connect(remote_, &QTcpSocket::readyRead, this, &MixedSession::pumpToClient);
    connect(remote_, &QTcpSocket::bytesWritten, this, [this] {
        if (stage_ == Stage::relaying)
            pumpToRemote();
    });
    connect(remote_, &QTcpSocket::disconnected, this, &MixedSession::finish);
    // A connection that was never established emits no disconnected signal, so a failed attempt
    // has to be caught here.
    connect(remote_, &QTcpSocket::errorOccurred, this, [this] {
        if (stage_ == Stage::connecting)
            fail(QStringLiteral("dial tcp %1:%2: %3")
                     .arg(info_.destinationIP, info_.destinationPort, remote_->errorString().toLower()));
    });
    // The local address must be set before connecting, otherwise the system chooses one.
    if (!context_.egress.isNull())
        remote_->bind(context_.egress);
    remote_->connectToHost(address, port);
}

// The client gets its success reply before any data from the destination; a plain HTTP client gets
// none, since the destination's response is the answer. Towards the destination the order is the
// rewritten request, then bytes left in buffer_, then what waited in the client socket.
void MixedSession::onRemoteConnected()
{
    connectTimer_.stop();
    stage_ = Stage::relaying;
    tracked_ = true;
    context_.tracker->add(this);
    if (kind_ == Kind::socks)
        client_->write(socksReply(0x00));
    else if (kind_ == Kind::httpConnect)
        client_->write("HTTP/1.1 200 Connection established\r\n\r\n");
    else
        relayToRemote(firstRequest_);
    firstRequest_.clear();
    if (!buffer_.isEmpty()) {
        relayToRemote(buffer_);
        buffer_.clear();
    }
    pumpToRemote();
}

// With 200 KiB still unwritten to the destination, the 256 KiB window leaves room for 56 KiB, and
// no more is read. The rest stays in the client socket until bytesWritten calls this again.
void MixedSession::pumpToRemote()
{
    if (!client_ || !remote_)
        return;
    const qint64 room = relayWindow - remote_->bytesToWrite();
    if (room > 0 && client_->bytesAvailable() > 0)
        relayToRemote(client_->read(room));
}

void MixedSession::pumpToClient()
{
    if (!client_ || !remote_)
        return;
    const qint64 room = relayWindow - client_->bytesToWrite();
    if (room <= 0 || remote_->bytesAvailable() == 0)
        return;
    const QByteArray bytes = remote_->read(room);
    client_->write(bytes);
    info_.download += bytes.size();
    context_.tracker->countDownload(bytes.size());
}

// Writes and counts without looking at the window, which is up to the caller. The count includes
// the rewritten HTTP head, not the original one.
void MixedSession::relayToRemote(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !remote_)
        return;
    remote_->write(bytes);
    info_.upload += bytes.size();
    context_.tracker->countUpload(bytes.size());
}

// Takes everything the destination socket holds, regardless of the window. finish uses it because
// the remainder must be queued before the client socket starts to close.
void MixedSession::relayToClient()
{
    if (!remote_ || !client_)
        return;
    const QByteArray bytes = remote_->readAll();
    client_->write(bytes);
    info_.download += bytes.size();
    context_.tracker->countDownload(bytes.size());
}

// Answers the client if it still expects a reply, logs the failure and ends the session. The reply
// has to be written before finish starts closing the sockets.
void MixedSession::fail(const QString& reason)
{
    if (stage_ == Stage::done)
        return;
    // Failures in earlier stages send their own reply, if any, before they come here. For SOCKS a
    // rule's refusal becomes code 0x02, and every other reason, including a timeout or a failed
    // lookup, becomes 0x05.
    if (stage_ == Stage::connecting && client_) {
        if (kind_ == Kind::socks)
            client_->write(socksReply(reason.startsWith(QLatin1String("rejected")) ? 0x02 : 0x05));
        else
            client_->write("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
    // Both fields are empty until dial has run, so failures in the greeting or head are not
    // logged.
    if (!info_.host.isEmpty() || !info_.destinationIP.isEmpty()) {
        // The core's own form: the rule's target, the rule, source and destination.
        const QString outbound = info_.chains.isEmpty() ? QStringLiteral("DIRECT") : info_.chains.last();
        const QString matched
            = info_.rule.isEmpty() ? QString() : QStringLiteral(" (match %1/%2)").arg(info_.rule, info_.rulePayload);
        CoreLog::instance().warning(QStringLiteral("[TCP] dial %1%2 %3:%4 --> %5:%6 error: %7")
                                        .arg(outbound, matched, info_.sourceIP, info_.sourcePort,
                                             info_.host.isEmpty() ? info_.destinationIP : info_.host,
                                             info_.destinationPort, reason));
    }
    finish();
}

// Setting the stage first makes later calls return at once, such as those from the disconnected
// signals that closing causes. Remaining data is moved next, and only then are the sockets told to
// close.
void MixedSession::finish()
{
    if (stage_ == Stage::done)
        return;
    stage_ = Stage::done;
    headTimer_.stop();
    connectTimer_.stop();
    if (tracked_) {
        // Cleared so that the destructor does not remove the session a second time.
        tracked_ = false;
        context_.tracker->remove(this);
    }
    if (remote_ && client_ && remote_->bytesAvailable() > 0)
        relayToClient();
    // Client data is worth passing on only while the destination is still connected, as when the
    // client closed first.
    if (client_ && client_->bytesAvailable() > 0 && remote_ && remote_->state() == QAbstractSocket::ConnectedState)
        relayToRemote(client_->readAll());
    // Sockets flush what they hold before they close; the session goes once
    // both have closed, or after a grace period.
    for (QTcpSocket* socket : { client_.data(), remote_.data() }) {
        if (!socket)
            continue;
        // Connected before disconnectFromHost, since a socket with nothing left to write can
        // change state during that call.
        connect(socket, &QAbstractSocket::stateChanged, this, &MixedSession::deleteWhenClosed);
        socket->disconnectFromHost();
    }
    QTimer::singleShot(5000, this, &QObject::deleteLater);
    // Needed when both sockets are already closed and no further state change will come.
    deleteWhenClosed();
}

// A missing socket counts as closed, so a session that never dialled waits for its client alone.
// Repeated deleteLater calls do no harm.
void MixedSession::deleteWhenClosed()
{
    const auto closed
        = [](QTcpSocket* socket) { return !socket || socket->state() == QAbstractSocket::UnconnectedState; };
    if (closed(client_) && closed(remote_))
        deleteLater();
}

} // namespace kestivo::zuvicore
