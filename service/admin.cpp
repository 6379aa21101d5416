/*
 * Parses the arguments of the admin command line, opens the store in the named directory and runs
 * one command on it. Sharing and mailbox commands hand over to Shares and Accounts, while
 * set-thumb copies a picture into the store and marks it in the database within one write
 * transaction. Results go to standard output and messages to standard error. Exit code 0 means
 * done, 1 that the command failed, 2 that the arguments were wrong.
 */
#include "admin.h"

#include "accounts.h"
#include "blobs.h"
#include "secrets.h"
#include "shares.h"
#include "sync_store.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace palvo::service {

namespace {

const char *kUsage = R"(usage: palvo-service admin <command> --store DIR [options]
  share-create --manifest FILE [--passphrase TEXT] [--revoked] [--token TOKEN]   prints the token
  share-revoke --token TOKEN
  set-thumb --user UID --video ID --file JPEG
  outbox                                                                        prints the mails as JSON
)";

struct Args {
    std::string command;
    std::map<std::string, std::string> values;
    bool flag(const std::string &name) const { return values.count(name) > 0; }
    std::string get(const std::string &name) const
    {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
};

// Reads "--name value" pairs from the third argument on. Anything that does not begin with "--",
// or a last option without its value, fails the whole parse. A repeated option keeps its last
// value.
bool parse(int argc, char **argv, Args &args)
{
    if (argc < 3)
        return false;
    args.command = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string key = argv[i];
        if (key.rfind("--", 0) != 0)
            return false;
        key = key.substr(2);
        // The one option without a value; it must be matched first, or it would swallow the
        // argument after it.
        if (key == "revoked")
            args.values[key] = "1";
        else if (i + 1 < argc)
            args.values[key] = argv[++i];
        else
            return false;
    }
    return !args.get("store").empty();
}

} // namespace

int runAdmin(int argc, char **argv)
{
    Args args;
    if (!parse(argc, argv, args)) {
        std::cerr << kUsage;
        return 2;
    }
    // The store is opened inside the try, so a directory that cannot be opened is also reported
    // with exit code 1.
    try {
        Clock clock;
        Store store(args.get("store"));
        if (args.command == "share-create") {
            std::ifstream in(args.get("manifest"), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // A file that did not open leaves the stream failed. An empty file does not, so its
            // text goes on to Shares::create as an empty manifest.
            if (!in) {
                std::cerr << "cannot read the manifest " << args.get("manifest") << "\n";
                return 1;
            }
            Shares::Spec spec;
            spec.manifest = text.str();
            if (args.flag("passphrase"))
                spec.passphrase = args.get("passphrase");
            spec.revoked = args.flag("revoked");
            spec.token = args.get("token");
            std::cout << Shares::create(store, clock, spec) << std::endl;
            return 0;
        }
        if (args.command == "share-revoke") {
            if (!Shares::setRevoked(store, args.get("token"), true)) {
                std::cerr << "no such share\n";
                return 1;
            }
            return 0;
        }
        if (args.command == "set-thumb") {
            const std::string uid = args.get("user"), video = args.get("video");
            SyncStore sync(store, clock);
            // The ids become part of a path in the store, so they are checked before that path is
            // built.
            if (!isSafeId(uid) || !isSafeId(video)) {
                std::cerr << "user and video ids are made of A-Z, a-z, 0-9, _ and -\n";
                return 2;
            }
            auto tx = store.write();
            if (!sync.get(tx, uid, "video", video)) {
                std::cerr << "no such video in that account\n";
                return 1;
            }
            std::ifstream in(args.get("file"), std::ios::binary);
            std::stringstream jpeg;
            jpeg << in.rdbuf();
            if (!in || !store.files().write(BlobPaths::thumb(uid, video), jpeg.str())) {
                std::cerr << "cannot copy " << args.get("file") << " into the store\n";
                return 1;
            }
            // A video without a file row gets one with size 0 and no extension; an existing row
            // changes only its thumb.
            tx.prepare("INSERT INTO video_files(user_uid, video_id, size_bytes, ext, thumb) VALUES(?, ?, 0, '', 1) "
                       "ON CONFLICT(user_uid, video_id) DO UPDATE SET thumb = 1")
                .bind(1, uid)
                .bind(2, video)
                .run();
            sync.refreshVideo(tx, uid, video);
            sync.bump(tx, uid);
            tx.commit();
            return 0;
        }
        if (args.command == "outbox") {
            std::cout << Accounts::outbox(store, clock.now()).dump(2) << std::endl;
            return 0;
        }
    } catch (const std::exception &e) {
        std::cerr << "admin " << args.command << " failed: " << e.what() << "\n";
        return 1;
    }
    // An unknown command falls through to here, after the store has been opened.
    std::cerr << kUsage;
    return 2;
}

} // namespace palvo::service
