#include "api/http/httpclient.h"
#include "tests/support/logcapture.h"
#include "tests/support/modulehost.h"
#include "tests/support/testhttpserver.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QByteArray firstBase = "http://api.qobuz.com/api/";

/// The module in front of a server that is the proxy of every host, so that requests arrive with the URL that
/// they are for.
struct ProxyStage
{
    ProxyStage()
        : host((qputenv("http_proxy", server.url().toLatin1()), qunsetenv("no_proxy"), qunsetenv("NO_PROXY"),
                QString::fromLatin1(firstBase)))
        , log(QStringLiteral("Qobuz"), log4cplus::INFO_LOG_LEVEL)
    {
        host.setSession();
        host.start();
    }
    ~ProxyStage()
    {
        server.release();
        HttpClient::waitForIdle(patienceMs);
        host.stop();
        qputenv("http_proxy", QByteArray());
        qputenv("no_proxy", "*");
    }

    ModuleHost::Rows rows(int offset = 0)
    {
        return host.rows(QStringLiteral("qobuz:playlists"), offset, offset, {QStringLiteral("title")});
    }

    static TestHttpServer::Response page(const QByteArrayList& servedBy = {})
    {
        TestHttpServer::Response response =
            TestHttpServer::json(R"({"playlists":{"total":7,"items":[{"id":1,"name":"A playlist"}]}})");
        for (const QByteArray& url : servedBy)
            response.headers.append(TestHttpServer::Pair("X-PelkEfectiveUrl", url));
        return response;
    }

    /// The host that a request was for, however it is written.
    static QByteArray hostOf(const TestHttpServer::Request& request)
    {
        const int start = request.target.indexOf("://") + 3;
        const int end = request.target.indexOf('/', start);
        return request.target.mid(start, end - start);
    }

    /// Foreign hosts that received the token or the application's id.
    QByteArrayList strangersWithTheToken() const
    {
        static const QRegularExpression own(QStringLiteral(R"(^[^/?#@:\\\[\]\s]*\.qobuz\.com$)"));
        QByteArrayList strangers;
        const QList<TestHttpServer::Request> requests = server.requests();
        for (const TestHttpServer::Request& request : requests) {
            const bool carries = !request.header("X-User-Auth-Token").isNull() ||
                                 !request.header("X-App-Id").isNull() || request.target.contains("token-1");
            if (carries && !own.match(QString::fromUtf8(hostOf(request))).hasMatch())
                strangers << hostOf(request);
        }
        return strangers;
    }
    QStringList switches() const { return log.texts(log4cplus::INFO_LOG_LEVEL); }

    TestHttpServer server;
    ModuleHost host;
    LogCapture log;
};

} // namespace

/// The serving-host header: when the module moves to that host, when it does not, and that only hosts of the
/// service receive the user's token.
class ServingHostFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aForeignHostNeverBecomesTheBase_data()
    {
        QTest::addColumn<QByteArrayList>("servedBy");
        const auto row = [](const char* name, const QByteArrayList& servedBy) {
            QTest::newRow(name) << servedBy;
        };
        row("another domain", {"http://evil.example/"});
        row("the suffix in front of another domain", {"http://evil.qobuz.com.example/api/"});
        row("a domain that ends alike", {"http://evilqobuz.com/api/"});
        row("a domain below one that ends alike", {"http://www2.evilqobuz.com/api/"});
        row("a domain with a hyphen", {"http://www2-qobuz.com/api/"});
        row("the domain itself", {"http://qobuz.com/"});
        row("a trailing dot", {"http://www2.qobuz.com./"});
        row("two trailing dots", {"http://www2.qobuz.com../"});
        row("the suffix in capitals", {"http://www2.QOBUZ.COM/"});
        row("a capital in the suffix", {"http://www2.qobuz.Com/"});
        row("the suffix in the user", {"http://www2.qobuz.com@evil.example/"});
        row("the suffix in user and password", {"http://u:www2.qobuz.com@evil.example/"});
        row("the suffix in the user, and a port", {"http://www2.qobuz.com:80@evil.example:80/"});
        row("the suffix in the path", {"http://evil.example/www2.qobuz.com"});
        row("the suffix in the query", {"http://evil.example?x=.qobuz.com"});
        row("the suffix in the fragment", {"http://evil.example#.qobuz.com"});
        row("a user in the fragment", {"http://evil.example#@www2.qobuz.com/"});
        row("a user in the path", {"http://evil.example/@www2.qobuz.com/"});
        row("a user in the query", {"http://evil.example?@www2.qobuz.com/"});
        row("a backslash", {"http://evil.example\\.qobuz.com/"});
        row("the suffix for a port", {"http://evil.example:.qobuz.com/"});
        row("a port that is none", {"http://www2.qobuz.com:65536/"});
        row("an address", {"http://127.0.0.1/"});
        row("an address as one number", {"http://2130706433/"});
        row("an address of version 6", {"http://[2001:db8::bad]/"});
        row("an address of version 6 with a port", {"http://[2001:db8::bad]:80/"});
        row("an address of version 6 and the suffix", {"http://[2001:db8::bad].qobuz.com/"});
        row("an address of version 6 with the suffix for a zone", {"http://[2001:db8::bad%25.qobuz.com]/"});
        row("an address of version 6 with a suffix for a zone", {"http://[2001:db8::bad%25a.qobuz.com]:80/"});
        row("an address of version 6 with a bare zone", {"http://[2001:db8::bad%.qobuz.com]/"});
        row("an address of a coming version", {"http://[v1.qobuz.com]/"});
        row("punycode that looks alike", {"http://www2.xn--qobz-fsa.com/"});
        row("punycode of the suffix with a full-width dot", {"http://evil.example\xe3\x80\x82qobuz.com/"});
        row("letters of another script", {"http://www2.q\xd0\xbe"
                                          "buz.com/"});
        row("no host", {"http:///www2.qobuz.com/"});
        row("no authority", {"http:www2.qobuz.com"});
        row("a path", {"/www2.qobuz.com"});
        row("nothing", {""});
        row("blanks", {"     "});
        row("a tabulator", {"\t"});
        row("a blank in the host", {"http://www2 .qobuz.com/"});
        row("a tabulator in the host", {"http://evil.example\t.qobuz.com/"});
        row("a control character", {"http://www2.qobuz.com/\x01"});
        row("a control character in the host", {"http://evil.example\x02.qobuz.com/"});
        row("a delete character", {"http://www2.qobuz.com/\x7f"});
        row("twice, the first of someone else", {"http://evil.example/", "http://www2.qobuz.com/"});
        row("twice, without slashes", {"http://www2.qobuz.com", "http://www2.qobuz.com"});
        row("twice, the first empty", {"", "http://www2.qobuz.com/"});
        row("the current host", {"http://api.qobuz.com/elsewhere/"});
        row("the current host with another port and scheme", {"https://u@api.qobuz.com:8443/"});
        row("60,000 letters", {"http://" + QByteArray(60000, 'a') + ".example/"});
        row("60,000 suffixes", {"http://evil.example/" + QByteArray(".qobuz.com").repeated(6000)});
    }
    void aForeignHostNeverBecomesTheBase()
    {
        QFETCH(QByteArrayList, servedBy);
        ProxyStage stage;
        stage.server.setHandler([&](const TestHttpServer::Request&) { return ProxyStage::page(servedBy); });
        for (int offset = 0; offset < 3; ++offset) {
            const ModuleHost::Rows rows = stage.rows(offset);
            QVERIFY(rows.finished);
            QVERIFY(!rows.error.isSet());
            QCOMPARE(rows.count, 7);
        }
        QCOMPARE(stage.strangersWithTheToken(), QByteArrayList());
        QCOMPARE(stage.switches(), QStringList());
        QCOMPARE(stage.server.requestCount(), 3);
        for (const TestHttpServer::Request& request : stage.server.requests()) {
            QVERIFY(request.target.startsWith(firstBase + "playlist/getUserPlaylists?"));
            QCOMPARE(request.header("X-User-Auth-Token"), QByteArray("token-1"));
        }
    }

    void aHostOfTheServiceBecomesTheBaseWithoutPortUserAndPath_data()
    {
        QTest::addColumn<QByteArrayList>("servedBy");
        QTest::addColumn<QByteArray>("newBase");
        const QByteArray www = "http://www2.qobuz.com/";
        const auto row = [&](const char* name, const QByteArrayList& servedBy, const QByteArray& newBase) {
            QTest::newRow(name) << servedBy << newBase;
        };
        row("a plain one", {"http://www2.qobuz.com/api/"}, www);
        row("capitals in front of the suffix", {"http://WWW2.qobuz.com/"}, "http://WWW2.qobuz.com/");
        row("the domain twice", {"http://qobuz.com.qobuz.com/"}, "http://qobuz.com.qobuz.com/");
        row("a user that is someone else", {"http://evil.example@www2.qobuz.com/"}, www);
        row("a user with a backslash", {"http://evil.example\\@www2.qobuz.com/"}, www);
        row("two users", {"http://evil.example@evil.example@www2.qobuz.com/"}, www);
        row("a port", {"http://www2.qobuz.com:8080/"}, www);
        row("punycode below the domain", {"http://xn--e1afmkfd.qobuz.com/"},
            "http://xn--e1afmkfd.qobuz.com/");
        row("an address below the domain", {"http://127.0.0.1.qobuz.com/"}, "http://127.0.0.1.qobuz.com/");
        row("blanks around", {"   http://www2.qobuz.com/   "}, www);
        row("twice", {"http://www2.qobuz.com/", "http://www3.qobuz.com/"}, www);
        row("twice, the second of someone else", {"http://www2.qobuz.com/", "http://evil.example/"}, www);
        row("a carriage return behind it", {"http://www2.qobuz.com/\rX: y"}, www);
        row("a long path", {"http://www2.qobuz.com/" + QByteArray(60000, 'a')}, www);
    }
    void aHostOfTheServiceBecomesTheBaseWithoutPortUserAndPath()
    {
        QFETCH(QByteArrayList, servedBy);
        QFETCH(QByteArray, newBase);
        ProxyStage stage;
        stage.server.setHandler([&](const TestHttpServer::Request& request) {
            return request.target.startsWith(firstBase) ? ProxyStage::page(servedBy) : ProxyStage::page();
        });
        QCOMPARE(stage.rows(0).count, 7);
        QCOMPARE(stage.rows(1).count, 7);
        QCOMPARE(stage.switches(),
                 QStringList{QStringLiteral("Connect url changed to: ") + QString::fromLatin1(newBase)});
        QVERIFY(stage.server.requests().at(0).target.startsWith(firstBase));
        QVERIFY(stage.server.requests().at(1).target.startsWith(newBase + "playlist/getUserPlaylists?"));
        QCOMPARE(stage.server.requestCount(), 2);
    }

    void anUnusuallyWrittenHostNeverGetsTheToken_data()
    {
        QTest::addColumn<QByteArray>("servedBy");
        const auto row = [](const char* name, const QByteArray& host) {
            QTest::newRow(name) << "http://" + host + ".qobuz.com/";
        };
        row("an escaped slash", "evil.example%2F");
        row("an escaped slash, twice", "evil.example%252F");
        row("an escaped number sign", "evil.example%23");
        row("an escaped question mark", "evil.example%3F");
        row("an escaped colon", "evil.example%3A80%2F");
        row("an escaped at sign", "www2.qobuz.com%40evil.example%2F");
        row("an escaped null", "evil.example%00");
        row("an escaped line", "evil.example%0D%0AX-Evil:%20y");
        row("an escaped line without a colon", "evil.example%0D%0A");
        row("an escaped backslash", "evil.example%5C");
        row("an escaped dot", "evil%2Eexample%2F");
        row("a full-width slash", "evil.example\xef\xbc\x8f");
        row("an escaped full-width slash", "evil.example%EF%BC%8F");
        row("a full-width question mark", "evil.example\xef\xbc\x9f");
        row("a full-width number sign", "evil.example\xef\xbc\x83");
        row("a full-width colon", "evil.example\xef\xbc\x9a");
        row("a letter that is two with a slash", "evil.example\xe2\x84\x80");
        row("a full-width dot", "evil.example\xe3\x80\x82");
        row("a soft hyphen", "evil.exa\xc2\xadmple");
        row("broken UTF-8", "evil.example\xff\xc0");
        row("a semicolon", "evil.example;");
        row("an ampersand", "evil.example&");
        row("an exclamation mark", "evil.example!");
        row("braces", "evil.example(a)");
        row("a leading dot", "");
        row("two dots", "evil.example.");
        row("an underscore", "evil_example");
        row("a label that is too long", QByteArray(300, 'a'));
    }
    void anUnusuallyWrittenHostNeverGetsTheToken()
    {
        QFETCH(QByteArray, servedBy);
        ProxyStage stage;
        stage.server.setHandler([&](const TestHttpServer::Request&) { return ProxyStage::page({servedBy}); });
        for (int offset = 0; offset < 3; ++offset)
            QVERIFY(stage.rows(offset).finished);
        QCOMPARE(stage.strangersWithTheToken(), QByteArrayList());
    }

    void aHeaderThatIsTooLargeFailsTheRequestAndNoOther_data()
    {
        QTest::addColumn<QByteArray>("servedBy");
        constexpr int mebibyte = 1024 * 1024;
        QTest::newRow("1 MiB of a host of the service") << QByteArray(mebibyte, 'a') + ".qobuz.com/";
        QTest::newRow("1 MiB behind a host of the service") << "www2.qobuz.com/" + QByteArray(mebibyte, 'a');
        QTest::newRow("a null character") << QByteArray("www2.qobuz.com/\0", 16);
    }
    void aHeaderThatIsTooLargeFailsTheRequestAndNoOther()
    {
        QFETCH(QByteArray, servedBy);
        ProxyStage stage;
        std::atomic<bool> wrong{true};
        stage.server.setHandler([&](const TestHttpServer::Request&) {
            return wrong ? ProxyStage::page({"http://" + servedBy}) : ProxyStage::page();
        });
        const ModuleHost::Rows failed = stage.rows();
        QVERIFY(failed.finished);
        QCOMPARE(failed.error.message().source(), QByteArray("Unknown error"));
        QCOMPARE(failed.error.data(), (QVariantHash{{QStringLiteral("ErrorCode"), 0}}));
        wrong = false;
        QCOMPARE(stage.rows().count, 7);
        QCOMPARE(stage.switches(), QStringList());
        QVERIFY(stage.server.requests().last().target.startsWith(firstBase));
    }

    void aRealRedirectMovesTheBaseOnlyWithinTheDomain_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("newBase");
        const auto row = [](const char* location, const QByteArray& newBase) {
            QTest::newRow(location) << QByteArray(location) << newBase;
        };
        row("http://www2.qobuz.com/other", "http://www2.qobuz.com/");
        row("http://evil.example@www2.qobuz.com/other", "http://www2.qobuz.com/");
        row("http://evilqobuz.com/other", firstBase);
        row("http://www2.qobuz.com.evil.example/other", firstBase);
        row("http://www2.qobuz.com@evil.example/other", firstBase);
        row("//evil.example/other", firstBase);
        row("other", firstBase);
    }
    void aRealRedirectMovesTheBaseOnlyWithinTheDomain()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, newBase);
        ProxyStage stage;
        stage.server.setHandler([&](const TestHttpServer::Request& request) {
            return request.target.startsWith(firstBase + "playlist/getUserPlaylists?offset=0")
                       ? TestHttpServer::redirect(QString::fromLatin1(location))
                       : ProxyStage::page();
        });
        QCOMPARE(stage.rows(0).count, 7);
        QCOMPARE(stage.rows(1).count, 7);
        const QList<TestHttpServer::Request> requests = stage.server.requests();
        QCOMPARE(requests.size(), 3);
        // A redirect to another host is followed without the token, even within the domain.
        QCOMPARE(requests.at(1).header("X-User-Auth-Token").isNull(), location != "other");
        QVERIFY(requests.at(2).target.startsWith(newBase + "playlist/getUserPlaylists?offset=1"));
        QCOMPARE(requests.at(2).header("X-User-Auth-Token"), QByteArray("token-1"));
        QCOMPARE(stage.switches().size(), newBase == firstBase ? 0 : 1);
        QCOMPARE(stage.strangersWithTheToken(), QByteArrayList());
    }

    void lateAnswersOfTheOldHostChangeNothing()
    {
        constexpr int lateCount = 200;
        constexpr int newCount = 50;
        ProxyStage stage;
        stage.server.setHandler([](const TestHttpServer::Request& request) {
            TestHttpServer::Response response = ProxyStage::page();
            if (request.queryValue("offset").toInt() < lateCount) {
                const QByteArray other = "http://www" + request.queryValue("offset") + "-late.qobuz.com/";
                response = ProxyStage::page({other});
                response.hold = true;
            } else if (request.target.startsWith(firstBase)) {
                response = ProxyStage::page({"http://www2.qobuz.com/api/"});
            }
            return response;
        });
        QList<Asked> late;
        for (int i = 0; i < lateCount; ++i)
            late.append(ask(stage, i));
        QVERIFY(stage.server.waitForRequests(lateCount, 20000));
        QCOMPARE(stage.rows(lateCount).count, 7); // moves the base while all the others are under way
        QList<Asked> next;
        for (int i = 0; i < newCount; ++i)
            next.append(ask(stage, lateCount + 1 + i));
        for (const Asked& one : qAsConst(next))
            QVERIFY(ModuleHost::wait(one.reply));
        for (const Asked& one : qAsConst(late))
            QVERIFY(!one.reply.isFinished());
        stage.server.release();
        for (const Asked& one : qAsConst(late))
            QVERIFY(ModuleHost::wait(one.reply));
        QCOMPARE(stage.rows(lateCount + newCount + 1).count, 7);

        QVERIFY(HttpClient::waitForIdle(patienceMs));
        for (const Asked& one : late + next) {
            QCOMPARE(int(*one.answers), 1);
            QVERIFY(!one.reply.error().isSet());
            QCOMPARE(one.reply.value().rowsCount(), 7);
        }
        QCOMPARE(stage.switches(),
                 QStringList{QStringLiteral("Connect url changed to: http://www2.qobuz.com/")});
        const QList<TestHttpServer::Request> requests = stage.server.requests();
        QCOMPARE(requests.size(), lateCount + newCount + 2); // none was sent again
        for (int i = 0; i < requests.size(); ++i)
            QVERIFY(requests.at(i).target.startsWith(i <= lateCount ? firstBase
                                                                    : "http://www2.qobuz.com/playlist"));
        QCOMPARE(stage.strangersWithTheToken(), QByteArrayList());
    }

    void requestsWhoseResponsesNameEachOthersHostsAreAnsweredOnce()
    {
        constexpr int count = 300;
        ProxyStage stage;
        // Every host names another serving host, of the service or not.
        stage.server.setHandler([](const TestHttpServer::Request& request) {
            const int offset = request.queryValue("offset").toInt();
            const QByteArray host = "www" + QByteArray::number(offset % 5);
            return ProxyStage::page(
                {"http://" + host + (offset % 3 == 0 ? ".evilqobuz.com/" : ".qobuz.com/")});
        });
        QList<Asked> all;
        for (int i = 0; i < count; ++i) {
            all.append(ask(stage, i));
            if (i % 10 == 9) // so that answers come in between
                QVERIFY(ModuleHost::wait(all.at(i - 5).reply));
        }
        for (const Asked& one : qAsConst(all))
            QVERIFY(ModuleHost::wait(one.reply));
        QVERIFY(HttpClient::waitForIdle(patienceMs));
        for (const Asked& one : qAsConst(all)) {
            QCOMPARE(int(*one.answers), 1);
            QVERIFY(!one.reply.error().isSet());
        }
        QVERIFY(stage.switches().size() > 1);
        QCOMPARE(stage.switches().filter(QStringLiteral("evil")), QStringList());
        QCOMPARE(stage.server.requestCount(), count);
        QCOMPARE(stage.strangersWithTheToken(), QByteArrayList());
    }

private:
    struct Asked
    {
        CMReply<PelkRowsRoles> reply;
        std::shared_ptr<std::atomic<int>> answers;
    };
    static Asked ask(ProxyStage& stage, int offset)
    {
        const CMGetRowsRequest request(CMPath(QStringLiteral("qobuz:playlists")), offset, offset,
                                       {PelkRoles::Title()});
        Asked asked{request.reply(), std::make_shared<std::atomic<int>>(0)};
        asked.reply.addWatcher([answers = asked.answers](const CMVoidReply&) { ++*answers; },
                               Qt::DirectConnection);
        stage.host.root().getRowsRequest(request);
        return asked;
    }
};

QTEST_GUILESS_MAIN(ServingHostFaultsTest)
#include "serving_host_faults_test.moc"
