#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "store/StoreObjects.h"
#include "support/Proxy.h"
#include "support/Server.h"

namespace ps::test {
namespace {

constexpr const char* password = "s3cret";

// What a session says when a server does not do what it is asked: the kind and a remedy, and never a password.
class RefusalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<Server>(); }
  static void TearDownTestSuite() { server_.reset(); }

  static void expectSaid(const psSession& session, psErrorKind kind, const std::string& part) {
    const std::string said = session.lastError();
    EXPECT_EQ(session.lastErrorKind(), kind) << said;
    EXPECT_NE(said.find(part), std::string::npos) << said;
    EXPECT_EQ(said.find(password), std::string::npos) << said;
  }

  static void expectRefused(const std::string& path, psErrorKind kind, const std::string& part,
                            const psSessionOptions& options = psSessionOptions()) {
    psSession session;
    EXPECT_EQ(session.open(path, options), 0);
    expectSaid(session, kind, part);
  }

  // Commits an object with a text.
  static int write(psSession& session, std::size_t size = 10) {
    if (session.begin(pscUpdate) != 1) return 0;
    const pstHandle<psContObj> in = session.container(session.database("texts"), "texts");
    if (in.isNull() || new (in) Blob(1, pattern(size, size)) == nullptr) {
      session.abort();
      return 0;
    }
    return session.commit();
  }
  static int writeTo(const std::string& path) {
    psSession session;
    return session.open(path) == 1 ? write(session) : 0;
  }

  // A user that may make stores.
  static void makeUser(const std::string& name, const std::string& options) {
    server_->sql("create role " + name + " login " + options);
    server_->sql("grant create on database postgres to " + name);
  }

  static inline std::unique_ptr<Server> server_;
};

// Comes first: what was loaded once stays.
TEST_F(RefusalTest, ThePluginIsMissing) {
  EXPECT_EQ(inProcess([] {
              ::setenv("PSCOLLECTIONS_PLUGINS", "/nowhere", 1);
              expectRefused(server_->address(), psErrorKind::usage, "Install the package libpscollections-postgresql");
              return std::string(HasFailure() ? "wrong" : "");
            }),
            "");
}

TEST_F(RefusalTest, NoServerIsThere) {
  expectRefused("postgresql://ps:s3cret@127.0.0.1:1/postgres?connect_timeout=1", psErrorKind::unreachable, "Start it");
  expectRefused("postgresql:///postgres?host=/nowhere&password=s3cret&connect_timeout=1", psErrorKind::unreachable,
                "correct the host and port");
}

TEST_F(RefusalTest, AnAddressIsWrong) {
  for (const char* const address :
       {"postgresql://ps:s3cret/x@127.0.0.1/postgres", "postgresql://ps:a/s3cret@127.0.0.1/postgres",
        "postgresql://ps:s3cret?x@127.0.0.1/postgres", "postgresql://ps:s3cret#x@127.0.0.1/postgres",
        "postgresql://ps:x@s3cret/y@127.0.0.1/postgres", "postgresql://127.0.0.1:s3cret/postgres"})
    expectRefused(address, psErrorKind::usage, "%2F");
  for (const char* const address :
       {"postgresql://ps:s3cret%zz@127.0.0.1/postgres", "postgresql://ps@127.0.0.1/postgres?password=s3cret&none=1",
        "postgresql://ps@127.0.0.1/postgres?sslpassword=s3cret&password=s3cret%00", "postgres://ps:s3cret@[127.0.0.1"})
    expectRefused(address, psErrorKind::usage, "Write it as");
  expectRefused(server_->address() + "#", psErrorKind::usage, "names no store");
}

TEST_F(RefusalTest, AUserOrDatabaseIsUnknown) {
  expectRefused(server_->addressAs("nobody"), psErrorKind::absent, "createuser");
  expectRefused(server_->addressAs("ps", "nothing"), psErrorKind::absent, "createdb");

  makeUser("guarded", "password 'right'");
  const std::string file = server_->dataFolder() + "/pg_hba.conf";
  std::ifstream in(file);
  const std::string rules{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream(file) << "local all guarded scram-sha-256\n" << rules;
  server_->sql("select pg_reload_conf()");
  expectRefused(server_->addressAs("guarded"), psErrorKind::denied, "the user or the password");
  expectRefused(server_->addressAs("guarded") + "&password=s3cret", psErrorKind::denied, "the user or the password");
  EXPECT_EQ(writeTo(server_->addressAs("guarded") + "&password=right#guarded"), 1);
}

TEST_F(RefusalTest, TooManyConnections) {
  makeUser("few", "connection limit 3");
  const std::string path = server_->addressAs("few") + "#few";
  psSession session;
  ASSERT_EQ(session.open(path), 1) << session.lastError();
  ASSERT_EQ(write(session), 1) << session.lastError();  // which takes a second connection
  psSession other;
  ASSERT_EQ(other.open(path), 1) << other.lastError();
  expectRefused(path, psErrorKind::busy, "max_connections");

  // A session that was cut off and finds no place.
  server_->sql("select pg_terminate_backend(pid) from pg_stat_activity where usename = 'few'");
  server_->sql("alter role few connection limit 0");
  ASSERT_EQ(session.makeCurrent(), 1);
  EXPECT_EQ(session.begin(pscUpdate), 0);
  expectSaid(session, psErrorKind::busy, "max_connections");
  server_->sql("alter role few connection limit 3");
  EXPECT_EQ(write(session), 1) << session.lastError();
}

TEST_F(RefusalTest, AStoreIsNotThere) {
  psSessionOptions options;
  options.readOnly = true;
  expectRefused(server_->address() + "#none", psErrorKind::absent, "without the option readOnly", options);
  ASSERT_EQ(writeTo(server_->address() + "#some"), 1);
  psSession session;
  ASSERT_EQ(session.open(server_->address() + "#some", options), 1) << session.lastError();
  EXPECT_EQ(session.begin(pscUpdate), 0);
  expectSaid(session, psErrorKind::denied, "readOnly");
}

TEST_F(RefusalTest, RightsAreMissing) {
  server_->sql("create role guest login");
  const std::string path = server_->addressAs("guest") + "#guests";
  expectRefused(path, psErrorKind::denied, "grant the rights");  // may make none
  makeUser("owner", "");
  ASSERT_EQ(writeTo(server_->addressAs("owner") + "#guests"), 1);
  expectRefused(path, psErrorKind::denied, "grant the rights");  // may read none
  server_->sql("grant usage on schema guests to guest");
  server_->sql("grant select on all tables in schema guests to guest");
  psSession session;
  ASSERT_EQ(session.open(path), 1) << session.lastError();
  EXPECT_EQ(write(session), 0);
  expectSaid(session, psErrorKind::denied, "grant the rights");
  ASSERT_EQ(session.begin(pscRead), 1) << session.lastError();
  EXPECT_FALSE(session.database("texts").isNull());
  EXPECT_EQ(session.commit(), 1);
  server_->sql("revoke select on all tables in schema guests from guest");
  EXPECT_EQ(session.begin(pscRead), 0);
  expectSaid(session, psErrorKind::denied, "grant the rights");
}

TEST_F(RefusalTest, AVersionDoesNotFit) {
  ASSERT_EQ(writeTo(server_->address() + "#newer"), 1);
  server_->sql("update newer.store set format = 99");
  server_->sql("alter table newer.pairs rename to others");
  expectRefused(server_->address() + "#newer", psErrorKind::usage, "of format 99");

  Proxy proxy(server_->socketFolder());
  EXPECT_EQ(writeTo(proxy.address() + "#old"), 1);
  proxy.claimVersion("12.22");
  expectRefused(proxy.address() + "#old", psErrorKind::usage, "Use PostgreSQL 13 or a newer one");
}

TEST_F(RefusalTest, AStandbyTakesNoChanges) {
  ASSERT_EQ(writeTo(server_->address() + "#followed"), 1);
  const Server standby(*server_, "standby");
  expectRefused(standby.address() + "#unknown", psErrorKind::denied, "target_session_attrs=read-write");
  psSession session;
  ASSERT_EQ(session.open(standby.address() + "#followed"), 1) << session.lastError();
  ASSERT_EQ(session.begin(pscRead), 1) << session.lastError();
  EXPECT_FALSE(session.database("texts").isNull());
  EXPECT_EQ(session.commit(), 1);
  EXPECT_EQ(write(session), 0);
  expectSaid(session, psErrorKind::denied, "target_session_attrs=read-write");
}

// A folder on a disk of a few MiB.
class SmallDisk {
 public:
  SmallDisk() : path_(folder_ / "disk") {
    ::chmod((folder_ / "").c_str(), S_IRWXU | S_IXGRP | S_IXOTH);
    ::mkdir(path_.c_str(), S_IRWXU);
    isMounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=8m,mode=777") == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (isMounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }

  bool isMounted() const { return isMounted_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  ScratchFolder folder_;
  std::string path_;
  bool isMounted_ = false;
};

TEST_F(RefusalTest, TheServerIsFull) {
  const SmallDisk disk;
  if (!disk.isMounted()) GTEST_SKIP() << "only root can have a small disk";
  const Server server;
  struct stat owner {};
  ASSERT_EQ(::stat(server.dataFolder().c_str(), &owner), 0);
  ASSERT_EQ(::mkdir((disk / "space").c_str(), S_IRWXU), 0);
  ASSERT_EQ(::chown((disk / "space").c_str(), owner.st_uid, owner.st_gid), 0);
  server.sql("create tablespace small location '" + disk / "space'");
  server.sql("alter database postgres set default_tablespace = small");
  // What the server is asked to make room by.
  std::ofstream(disk / "ballast") << std::string(std::size_t{3} << 20, 'x');

  psSession session;
  ASSERT_EQ(session.open(server.address() + "#full"), 1) << session.lastError();
  int written = 0;
  while (written < 1000 && write(session, std::size_t{200} << 10) == 1) ++written;
  EXPECT_GT(written, 3);
  EXPECT_LT(written, 100);
  expectSaid(session, psErrorKind::disk, "Make room on its disk");

  const auto count = [&] {
    EXPECT_EQ(session.begin(pscRead), 1) << session.lastError();
    const pstHandle<psContObj> in = session.container(session.database("texts"), "texts");
    const auto found = static_cast<int>(scanned<Blob>(in).size());
    EXPECT_EQ(session.commit(), 1);
    return found;
  };
  EXPECT_EQ(count(), written);
  ASSERT_EQ(::unlink((disk / "ballast").c_str()), 0);
  EXPECT_EQ(write(session), 1) << session.lastError();
  EXPECT_EQ(count(), written + 1);
  psVerifyReport report;
  EXPECT_EQ(session.verify(report), 1) << session.lastError();
}

}  // namespace
}  // namespace ps::test
