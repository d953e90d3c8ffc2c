// The helper's request reader: framing, limits, and a seeded mutation run
// that feeds it damaged requests in random pieces.

#include "service/http_message.h"
#include "service/start_params.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kestivo::helper;

namespace {

using Status = HttpRequestReader::Status;

// Feeds bytes to one reader, split at the offsets in cuts, and returns each verdict except
// NeedMore. The cuts must ascend and stay within the data. If requests is given, it gets one entry
// per returned status, an Invalid one included.
QList<Status> readAll(const QByteArray& bytes, const QList<qsizetype>& cuts, QList<HttpRequest>* requests = nullptr)
{
    HttpRequestReader reader;
    QList<Status> statuses;
    qsizetype at = 0;
    // Takes out all requests that are ready, as one piece may complete several. Returns true when
    // the reader wants more bytes and false when reading must end.
    auto drain = [&] {
        for (;;) {
            HttpRequest request;
            const Status status = reader.next(request);
            if (status == Status::NeedMore)
                return true;
            statuses.append(status);
            if (requests)
                requests->append(request);
            // After either outcome the following bytes can't be read as a new request: the framing
            // is lost, or they belong to the body that was left out.
            if (status == Status::Invalid || request.bodyOmitted)
                return false;
        }
    };
    for (qsizetype cut : cuts) {
        reader.append(QByteArrayView(bytes).sliced(at, cut - at));
        at = cut;
        if (!drain())
            return statuses;
    }
    reader.append(QByteArrayView(bytes).sliced(at));
    drain();
    return statuses;
}

} // namespace

TEST(HttpRequestReader, ReadsPipelinedRequests)
{
    const QByteArray bytes = "POST /start?x HTTP/1.1\r\nHost: a\r\nhost: b\r\nContent-Length: 4\r\n\r\nbody"
                             "GET /ping/x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
    QList<HttpRequest> requests;
    // The cuts fall inside "POST", just before the line end of the second host header, and after
    // the "GET" that starts at offset 67.
    EXPECT_EQ(readAll(bytes, { 3, 40, 70 }, &requests), (QList<Status> { Status::Complete, Status::Complete }));
    ASSERT_EQ(requests.size(), 2);
    // Names match without regard to case, and the first of two equal headers is returned.
    EXPECT_EQ(requests[0].header("HOST"), "a");
    EXPECT_EQ(requests[0].body, "body");
    EXPECT_EQ(requests[0].firstPathSegment(), "start");
    EXPECT_TRUE(requests[0].keepAlive());
    EXPECT_EQ(requests[1].firstPathSegment(), "ping");
    // HTTP/1.0 needs the explicit keep-alive header; the 1.1 request above persists without one.
    EXPECT_TRUE(requests[1].keepAlive());
}

TEST(HttpRequestReader, RefusesWhatItCannotFrame)
{
    // Each entry breaks one framing rule. In the last, the target alone exceeds the header limit.
    const QList<QByteArray> invalid {
        "GET /ping HTTP/1.1\nHost: a\n\n",
        "GET ping HTTP/1.1\r\n\r\n",
        "GET /ping HTTP/2\r\n\r\n",
        "GET /ping HTTP/1.1\r\n folded: x\r\n\r\n",
        "GET /ping HTTP/1.1\r\nBad Name: x\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "GET /" + QByteArray(HttpRequestReader::kMaxHeaderBytes, 'a') + " HTTP/1.1\r\n\r\n",
    };
    for (const auto& bytes : invalid)
        EXPECT_EQ(readAll(bytes, {}), QList<Status> { Status::Invalid }) << bytes.left(60).constData();

    QList<HttpRequest> requests;
    // Only one body byte is sent, so the reader must answer from the announced length instead of
    // waiting for the rest.
    readAll("POST /start HTTP/1.1\r\nContent-Length: 999999\r\n\r\n{", {}, &requests);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].bodyOmitted);
    EXPECT_FALSE(requests[0].keepAlive());
}

TEST(HttpRequestReader, SeededMutationsNeverBreakTheReader)
{
    const QList<QByteArray> seeds {
        "POST /start HTTP/1.1\r\nHost: 127.0.0.1:47890\r\nx-zuvi-helper: k\r\nContent-Type: application/json\r\n"
        "Content-Length: 52\r\n\r\n{\"path\":\"/a\",\"arg\":\"\",\"args\":[\"-d\",\"/h\",\"-f\",\"/c\"]}",
        "GET /ping HTTP/1.1\r\nHost: localhost:1\r\n\r\nGET /logs HTTP/1.1\r\n\r\n",
    };
    // The fixed seed repeats the same edits in every run, so the round number printed on a failure
    // is enough to reproduce it.
    QRandomGenerator random(20240501);
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = seeds[round % seeds.size()];
        const int edits = 1 + int(random.bounded(6));
        // Removals can use up all the bytes, and then there is no position left to pick.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = random.bounded(bytes.size());
            switch (random.bounded(4)) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break;
            case 1:
                bytes.remove(at, 1 + random.bounded(8));
                break;
            case 2:
                // Repeats up to 16 bytes from another place, which can double headers, line ends
                // or whole fragments of JSON.
                bytes.insert(at, bytes.mid(random.bounded(bytes.size()), 1 + random.bounded(16)));
                break;
            default:
                // Picks one of 12 characters that matter to HTTP or JSON. The count and fill form
                // is needed because the last one is a zero byte, which would end a C string.
                bytes.insert(at, QByteArray(1, "\r\n:{}[]\",\\ \0"[random.bounded(12)]));
                break;
            }
        }
        // However the bytes arrive, the reader reaches the same verdicts.
        QList<qsizetype> cuts;
        // The first cut is at 0, so the reader is also given an empty piece; the others follow 1
        // to 20 bytes apart.
        for (qsizetype at = 0; at < bytes.size(); at += 1 + random.bounded(20))
            cuts.append(at);
        QList<HttpRequest> whole;
        QList<HttpRequest> pieces;
        const auto expected = readAll(bytes, {}, &whole);
        // Equal status lists also mean equally many requests, which makes indexing pieces by
        // whole's size valid below.
        ASSERT_EQ(readAll(bytes, cuts, &pieces), expected) << round;
        for (qsizetype i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(pieces[i].body, whole[i].body);
            ASSERT_LE(whole[i].body.size(), HttpRequestReader::kMaxBodyBytes);
            // The strict body reader takes whatever the mutation left.
            (void)parseStartParams(whole[i].body);
        }
    }
}
