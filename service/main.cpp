// palvo-service: the stand-in web service for tests and local runs.
#include "accounts.h"
#include "admin.h"
#include "blobs.h"
#include "http_server.h"
#include "pages.h"
#include "secrets.h"
#include "shares.h"
#include "store.h"
#include "sync_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace palvo::service;

namespace {

const char *kUsage = R"(usage: palvo-service --store DIR [--listen HOST:PORT] [options]
  --listen HOST:PORT        default 127.0.0.1:8787; port 0 picks a free one
  --public-url URL          scheme://host[:port] that links and signed addresses are made of
                            (else the listening address; needed when listening on a wildcard)
  --store DIR               the data folder (SQLite file, files, key)
  --secret-file FILE        signing key for addresses (else made once in the store)
  --url-ttl SECONDS         life of signed addresses (3600)
  --oauth-provider ID:LABEL a browser sign-in provider (repeatable)
  --version-manifest FILE   answer of /version.json (else the one beside the pages)
  --www DIR                 the static pages
  --tls-cert FILE --tls-key FILE   HTTPS; needed for a non-loopback address
  --test-control            fault injection, request log and clock under /api/test/
       palvo-service admin ...      see `palvo-service admin`
)";

struct Options {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string store, secretFile, versionManifest, www, cert, key, publicUrl;
    int64_t urlTtl = 3600;
    std::vector<Accounts::Provider> providers;
    bool testControl = false;
};

// The split is at the last colon, so an IPv6 host keeps its own: "[::1]:8787" gives "[::1]" and
// "8787", and the brackets are then taken off to leave "::1". Text without a colon, or with an
// empty host or port, is refused.
bool parseListen(const std::string &text, Options &o)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = text.substr(colon + 1);
    // At most five digits keep the number at 99999 or below, so stoi can neither throw nor
    // overflow. The range check comes last: 70000 is stored in o and then refused, so o must not
    // be used after a false return.
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    o.host = host;
    o.port = std::stoi(port);
    return o.port <= 65535;
}

// Reads the options left to right into o. An unknown option, a missing or malformed value, or no
// store folder gives false, and main then prints the usage. A repeated option overwrites the
// earlier value, except for providers, which add up.
bool parseArgs(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. The value is not looked at here, so one that starts with dashes is
        // taken too.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--test-control") {
            o.testControl = true;
        } else if (a == "--listen") {
            if (!value(v) || !parseListen(v, o))
                return false;
        } else if (a == "--public-url") {
            // normalPublicUrl answers an empty text for an address it does not accept, so the
            // assignment is also the check.
            if (!value(v) || (o.publicUrl = normalPublicUrl(v)).empty())
                return false;
        } else if (a == "--store") {
            if (!value(o.store))
                return false;
        } else if (a == "--secret-file") {
            if (!value(o.secretFile))
                return false;
        } else if (a == "--version-manifest") {
            if (!value(o.versionManifest))
                return false;
        } else if (a == "--www") {
            if (!value(o.www))
                return false;
        } else if (a == "--tls-cert") {
            if (!value(o.cert))
                return false;
        } else if (a == "--tls-key") {
            if (!value(o.key))
                return false;
        } else if (a == "--url-ttl") {
            // Nine digits at most (up to 999999999) and nothing but digits, so stoll cannot throw
            // and a sign is refused.
            if (!value(v) || v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
                return false;
            o.urlTtl = std::stoll(v);
        } else if (a == "--oauth-provider") {
            if (!value(v) || v.find(':') == std::string::npos || v.find(':') == 0)
                return false;
            // Only the first colon separates: "demo:Demo: Login" gives the ID "demo" and the label
            // "Demo: Login". An empty ID was refused above, while an empty label passes.
            o.providers.push_back({v.substr(0, v.find(':')), v.substr(v.find(':') + 1)});
        } else {
            return false;
        }
    }
    return !o.store.empty();
}

// The key signs upload and download addresses; without a file of our own one is made once,
// readable by the owner only. It is read without following a link, and never served.
std::string loadSigningKey(const Options &o, StoreFiles &files)
{
    const std::string file = !o.secretFile.empty() ? o.secretFile : o.store + "/secret.key";
    if (o.secretFile.empty() && ::access(file.c_str(), F_OK) != 0) {
        // O_EXCL makes the file only when nothing has that name. If another process made it since
        // the check above, this open fails and the key already there is read below.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string key = randomHex(32);
            const bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
            ::close(fd);
            if (!ok)
                return {};
        }
    }
    // Only the store's own key refuses a link in its last path part; a file named with
    // --secret-file may be a link. A file that cannot be opened gives an empty key, which main
    // refuses as too short.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (o.secretFile.empty() ? O_NOFOLLOW : 0));
    if (fd < 0)
        return {};
    files.forbid(fd);
    std::string key;
    char buf[4096];
    ssize_t n = 0;
    // The size test ends the loop at about 64 KiB, so an endless source such as a device file
    // cannot fill the memory. The bytes are kept as they are, with any newline at the end.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && key.size() < 65536)
        key.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return key;
}

bool isWildcard(const std::string &host) { return host == "0.0.0.0" || host == "::" || host.empty(); }

// The purge of what has expired, at start and then once per period of the service's clock.
class Housekeeping {
public:
    Housekeeping(Clock &clock, std::function<void()> work) : m_clock(clock), m_work(std::move(work)) {}
    // Called from the sweeper thread and from the clock hook. The lock is held while the work
    // runs, so two passes cannot overlap, and the work must not call back into this method.
    void runIfDue()
    {
        std::lock_guard lock(m_mutex);
        const int64_t now = m_clock.now();
        // Zero means that no pass has run yet, so the first call goes ahead. After a pass at 1000,
        // a call at 1599 returns and one at 1600 works again.
        if (m_last != 0 && now < m_last + kPeriod)
            return;
        m_last = now;
        m_work();
    }
    static constexpr int64_t kPeriod = 600;

private:
    Clock &m_clock;
    std::function<void()> m_work;
    std::mutex m_mutex;
    int64_t m_last = 0;
};

std::string executableDir()
{
    char buf[PATH_MAX];
    // readlink writes no closing zero, so the text is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    return std::filesystem::path(std::string(buf, static_cast<std::size_t>(n))).parent_path().string();
}

// A folder given with --www is taken without a check. Otherwise "www" beside the program is used
// if it exists, and last the path fixed at build time. The error_code keeps a failed lookup from
// throwing.
std::filesystem::path wwwDir(const Options &o)
{
    if (!o.www.empty())
        return o.www;
    const auto beside = std::filesystem::path(executableDir()) / "www";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec))
        return beside;
    return PALVO_SERVICE_WWW_FALLBACK;
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever the caller's umask: the store is the owner's alone.
    ::umask(077);
    // The admin command takes other arguments, so it branches off before parseArgs, which would
    // refuse them. It needs initSecrets as the service does.
    if (argc >= 2 && std::string(argv[1]) == "admin") {
        if (!initSecrets())
            return 1;
        return runAdmin(argc, argv);
    }
    Options o;
    if (!parseArgs(argc, argv, o)) {
        std::cerr << kUsage;
        // Exit status 2 marks a command line that cannot be used; failures while starting give 1.
        return 2;
    }
    if (!isLoopbackHost(o.host) && (o.cert.empty() || o.key.empty())) {
        std::cerr << "[Service] refusing to listen on " << o.host
                  << " without --tls-cert and --tls-key; use a loopback address for plain HTTP\n";
        return 2;
    }
    if (isWildcard(o.host) && o.publicUrl.empty()) {
        std::cerr << "[Service] listening on " << o.host << " needs --public-url: links must name an address "
                  << "that clients can reach\n";
        return 2;
    }
    if (!initSecrets()) {
        std::cerr << "[Service] libsodium failed to start\n";
        return 1;
    }
    // Idle and slow connections wait without a thread each; let them have descriptors.
    rlimit files{};
    // A process may raise its soft limit up to the hard one without extra rights. If that fails,
    // the service goes on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // Signals are taken by one thread, which stops the server cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit this mask, so it is set before any are started. A thread without it
    // could receive SIGINT or SIGTERM itself, and the default action would end the process with no
    // clean stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then gives an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    try {
        Clock clock;
        Store store(o.store);
        const std::string key = loadSigningKey(o, store.files());
        // This also catches a key file that could not be made or read, since loadSigningKey
        // answers an empty key for those.
        if (key.size() < 32) {
            std::cerr << "[Service] the signing key must hold at least 32 bytes\n";
            return 1;
        }
        const auto www = wwwDir(o);
        // The values follow the order of the fields in HttpServer::Options; a field added in
        // between would shift them.
        HttpServer http(HttpServer::Options{o.cert, o.key, o.testControl, o.publicUrl}, clock);
        Accounts accounts(store, clock, o.providers);
        SyncStore sync(store, clock);
        Blobs blobs(store, clock, sync, key, o.urlTtl);
        Shares shares(store, clock);
        Pages pages(www, o.versionManifest.empty() ? www / "version.json" : std::filesystem::path(o.versionManifest),
                    store, o.testControl);
        http.setAuthenticator([&accounts](const std::string &token) { return accounts.authenticate(token); });
        Housekeeping housekeeping(clock, [&] {
            Accounts::purgeExpired(store, clock.now());
            accounts.sweep();
            shares.sweep();
        });
        // The first purge runs here, before the port is bound, so no request comes ahead of it.
        housekeeping.runIfDue();
        // When a test moves the clock, a purge that falls due runs before the move is answered,
        // and the test need not wait for the sweeper's next tick.
        http.setClockHook([&housekeeping] { housekeeping.runIfDue(); });
        accounts.registerRoutes(http);
        sync.registerRoutes(http);
        blobs.registerRoutes(http);
        shares.registerRoutes(http);
        pages.registerRoutes(http);
        if (o.testControl)
            http.get("/api/test/outbox", Auth::None,
                     [&store, &clock](Call &c) { c.json(200, Json{{"mails", Accounts::outbox(store, clock.now())}}); });

        const int port = http.bind(o.host, o.port);
        if (port < 0) {
            std::cerr << "[Service] cannot listen on " << o.host << ":" << o.port << "\n";
            return 1;
        }
        // With port 0 this line is how the starter learns which port was picked. endl flushes it,
        // so it also arrives at once through a pipe.
        std::cout << "LISTENING " << port << std::endl;

        std::atomic<bool> running{true};
        std::mutex tickMutex;
        std::condition_variable tick;
        // Wakes about once a second and lets runIfDue decide, so the period follows the service's
        // clock and an early wake does no harm. tickMutex is free only during the wait, so
        // shutdown lets a pass in progress finish.
        std::thread sweeper([&] {
            std::unique_lock lock(tickMutex);
            while (running) {
                tick.wait_for(lock, std::chrono::seconds(1));
                if (running)
                    housekeeping.runIfDue();
            }
        });
        // sigwait takes the blocked signal on an ordinary thread, so stop() does not run inside a
        // signal handler, where few calls are allowed. One signal is taken; later ones stay
        // blocked and do not cut the shutdown short.
        std::thread([&http, signals] {
            int sig = 0;
            sigwait(&signals, &sig);
            http.stop();
        }).detach();
        http.run();
        {
            // Changing the flag under the mutex keeps it from falling between the sweeper's test
            // and its wait, where the notify would be missed and the join would last until the
            // next tick.
            std::lock_guard lock(tickMutex);
            running = false;
        }
        tick.notify_all();
        // The sweeper uses locals of this block, so it must end before they go; destroying a
        // thread that was not joined would also end the process.
        sweeper.join();
    } catch (const std::exception &e) {
        std::cerr << "[Service] " << e.what() << "\n";
        return 1;
    }
    return 0;
}
