// The real zorvane_gui on a private X server with a window manager and a
// notification area, driven with xdotool as a user would: where it finds its
// folder, what it saves, the tray icon and menu, minimising, the icon, the
// focus mark and the port field.
#include <gtest/gtest.h>

#include <QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "DesktopSession.h"
#include "ZorvaneVersion.h"

namespace fs = std::filesystem;
using namespace desktop;

namespace {

// Title used to find the main dialog. HOME_MARKER is written into the test's index.html, so a
// response that contains it shows that the project's own www/ was served.
const char* const TITLE = ZORVANE_WITH_PHP;
const char* const HOME_MARKER = "zorvane-desktop-test-home";

// Dialog template 101: 262 by 126 dialog units.
constexpr double DIALOG_WIDTH_DU = 262;
constexpr double DIALOG_HEIGHT_DU = 126;

// A control's place and size in dialog-template units; item() turns them into screen pixels from
// the window's client size.
struct DialogUnits {
    int x, y, width, height;
};
// These rectangles must match the controls in dialog template 101, or clicks land on the wrong
// control or on empty space.
const DialogUnits HOST_FIELD {7, 18, 102, 14};
const DialogUnits PORT_FIELD {115, 18, 40, 14};
const DialogUnits BROWSE_BUTTON {225, 50, 30, 14};
const DialogUnits AUTOSTART_BOX {8, 73, 206, 10};
const DialogUnits START_BUTTON {7, 104, 50, 14};
const DialogUnits STOP_BUTTON {62, 104, 50, 14};

// Reads the whole file as bytes. A file that does not exist gives "", which the tests use to mean
// "not written yet", for example opened.txt.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps "\n" as written, and the file is truncated, so each call replaces the whole
// content.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Asks the kernel for an unused loopback port by binding to port 0 and reading back the port it
// chose. The socket is then closed, so the program under test can bind that port. Returns 0 if
// bind or getsockname fails.
int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose the port.
    a.sin_port = 0;
    socklen_t length = sizeof a;
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || getsockname(fd, (sockaddr*)&a, &length) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    // getsockname reports the port in network byte order; ntohs turns it into a plain number.
    return ntohs(a.sin_port);
}

// One GET over loopback; the whole response, or "" when nobody listens.
std::string httpGet(int port, const std::string& path)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return "";
    }
    // HTTP/1.0 makes the server close the connection after its response. That close makes recv
    // return 0 and ends the loop below.
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    // MSG_NOSIGNAL: if the server has already closed, send fails with EPIPE instead of raising
    // SIGPIPE in the test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char buffer[4096];
    // The 5 s deadline covers the whole response. Polling in 200 ms steps lets the loop check the
    // deadline even when no data comes.
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // 0 means the server closed the connection, so the response is complete; a negative value
        // means an error, which also ends the read.
        if (n <= 0) break;
        response.append(buffer, (size_t)n);
    }
    close(fd);
    return response;
}

// Repeats a GET of / until the body contains the marker or timeoutMs has passed. A single try can
// take up to 5 s if the server accepts the connection but sends nothing.
bool serves(int port, const std::string& marker, int timeoutMs)
{
    return waitUntil([&] { return httpGet(port, "/").find(marker) != std::string::npos; }, timeoutMs, 100);
}

// Strongly red and little else: this is how the test recognises the red marking of a refused
// field.
bool isRed(uint32_t p)
{
    return red(p) > 200 && green(p) < 60 && blue(p) < 60;
}

// Every test in the suite shares one X session and session folder, held in static members. Each
// test gets its own tree, named after the test, with a project, a home, a lock folder and a fake
// xdg-open.
class Desktop : public ::testing::Test {
protected:
    // Never fails by itself: a missing tool or a session that does not start is only stored in
    // skipReason, and each SetUp turns it into a skip, or into a failure on CI.
    static void SetUpTestSuite()
    {
        std::string missing;
        if (!Session::toolsPresent(missing)) {
            skipReason = missing + " is not installed (scripts/deps/windowed.txt lists the packages)";
            return;
        }
        // The process id in the folder name keeps two test runs on the same machine apart.
        sessionFolder = fs::temp_directory_path() / ("zorvane-desktop-" + std::to_string(getpid()));
        fs::create_directories(sessionFolder);
        session = new Session;
        if (!session->start(sessionFolder.string()))
            skipReason = "the X session did not start (see " + sessionFolder.string() + ")";
    }

    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
        // A failed run keeps its logs and screenshots.
        std::error_code ignored;
        if (!anyFailed) fs::remove_all(sessionFolder, ignored);
    }

    // Builds the project tree that the copied program must find by its own location, while it runs
    // from another folder.
    void SetUp() override
    {
        if (!skipReason.empty()) {
            // CI installs the tools: there a missing one is a failure.
            if (getenv("CI") != nullptr) FAIL() << skipReason;
            GTEST_SKIP() << skipReason;
        }
        // A project as a clone has it: cfg/ and www/ beside build/bin.
        root = sessionFolder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears whatever an earlier run of the same test left behind, so each test starts from an
        // empty tree.
        fs::remove_all(root);
        project = root / "project";
        program = project / "build" / "bin" / "zorvane_gui";
        fs::create_directories(program.parent_path());
        fs::create_directories(project / "cfg");
        fs::create_directories(project / "www");
        fs::create_directories(root / "home" / ".config");
        fs::create_directories(root / "lock");
        fs::create_directories(root / "fakebin");
        fs::create_directories(root / "run");
        // Mode 0700, because the XDG base directory specification requires XDG_RUNTIME_DIR to be
        // private to its owner.
        fs::permissions(root / "run", fs::perms::owner_all);
        const char* source = getenv("ZV_SOURCE_DIR");
        // ZV_SOURCE_DIR must point at the source tree; the real mime, vdir, cgi and php.ini files
        // are copied from its cfg/.
        ASSERT_NE(source, nullptr);
        for (const char* name : {"mime.txt", "vdir.txt", "cgi.txt", "php.ini"})
            fs::copy_file(fs::path(source) / "cfg" / name, project / "cfg" / name);
        // Each test picks its own free port and writes it into init.txt, so the program listens
        // where the test will connect.
        port = freePort();
        writeFile((project / "cfg" / "init.txt").string(),
            "httpHost=127.0.0.1\nhttpPort=" + std::to_string(port) + "\ndocPath=www\n");
        writeFile((project / "www" / "index.html").string(), std::string("<p>") + HOME_MARKER + "</p>\n");
        writeFile((project / "www" / "style.css").string(), "p { color: red; }\n");
        writeFile((project / "README.md").string(), "# Zorvane\n");
        // The program runs as a copy inside build/bin, so it has to locate the project from its
        // own path and not from its working directory.
        fs::copy_file(ZORVANE_GUI_PATH, program);
        // The browser: records what it was asked to open.
        writeFile((root / "fakebin" / "xdg-open").string(),
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (root / "opened.txt").string() + "\"\n");
        // owner_all includes the execute bit, so the script can be run as xdg-open.
        fs::permissions(root / "fakebin" / "xdg-open", fs::perms::owner_all);
    }

    // On failure it saves a screenshot and sets anyFailed, so the logs survive. Every started
    // process is then killed, so none keeps its window, tray icon or port into the next test.
    void TearDown() override
    {
        if (HasFailure() && session != nullptr) {
            anyFailed = true;
            std::string shot = (root / "failure.png").string();
            if (saveScreenshot(shot)) std::cerr << "screen at the failure: " << shot << "\n";
        }
        for (auto& p : programs)
            p->kill();
    }

    // The screen, or a part of it, as a PNG.
    static bool saveScreenshot(const std::string& path, std::optional<Rect> area = std::nullopt)
    {
        // With no area given, it grabs 1024 by 768 from the origin, the same screen size the
        // Screenshot test assumes.
        Rect r = area.value_or(Rect {0, 0, 1024, 768});
        Pixels p = session->grab(r);
        // A width of 0 means the grab failed, so no file is written.
        if (p.width == 0) return false;
        QImage image(p.width, p.height, QImage::Format_RGB32);
        for (int y = 0; y < p.height; y++) {
            for (int x = 0; x < p.width; x++)
                image.setPixel(x, y, 0xFF000000u | p.at(x, y));
        }
        return image.save(QString::fromStdString(path), "PNG");
    }

    // Starts the copy of the program from another folder than its own.
    Process& start(const std::vector<std::string>& arguments = {})
    {
        // argv[0] is the copied program's path. The arguments the caller passes, such as
        // -autostart, follow it.
        std::vector<std::string> argv {program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const char* path = getenv("PATH");
        // Home, config, data, runtime and lock folders are all inside this test's tree, so
        // instances from different tests never see each other. PATH begins with fakebin, so the
        // recording xdg-open is the one that runs.
        auto env = session->environment({
            {"HOME", (root / "home").string()},
            {"XDG_CONFIG_HOME", (root / "home" / ".config").string()},
            {"XDG_DATA_HOME", (root / "home" / ".local" / "share").string()},
            {"XDG_RUNTIME_DIR", (root / "run").string()},
            {"ZORVANE_LOCK_DIR", (root / "lock").string()},
            {"PATH", (root / "fakebin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
            // PHP reads the project's php.ini only, not the machine's extra ones.
            {"PHP_INI_SCAN_DIR", ""},
            // The copy finds the libraries beside the original.
            {"LD_LIBRARY_PATH", fs::path(ZORVANE_GUI_PATH).parent_path().string()},
        });
        // The log file is numbered after the process is added: the first start writes
        // program-1.log, the second program-2.log.
        programs.push_back(std::make_unique<Process>());
        // The working directory is root, not the project, so the program must not rely on its
        // current folder.
        programs.back()->start(
            argv, env, root.string(), (root / ("program-" + std::to_string(programs.size()) + ".log")).string());
        // The returned reference stays valid when more programs start, because the vector holds
        // unique_ptrs and the Process objects themselves never move.
        return *programs.back();
    }

    // Returns 0 if no window with the title appears within the timeout; the tests check for that.
    Window dialog(int timeoutMs = 10000) { return session->waitForWindow(TITLE, timeoutMs); }

    // A dialog item's area on the screen, from its place in dialog units.
    Rect item(Window window, const DialogUnits& du)
    {
        // Example: a client area 524 by 252 pixels gives sx = sy = 2. PORT_FIELD then starts 230
        // px right and 36 px down from the client's corner, and is 80 by 28 px. Adding 0.5 before
        // the cast rounds to the nearest pixel.
        Rect client = session->geometry(window);
        double sx = client.width / DIALOG_WIDTH_DU;
        double sy = client.height / DIALOG_HEIGHT_DU;
        Rect r;
        r.x = client.x + (int)(du.x * sx + 0.5);
        r.y = client.y + (int)(du.y * sy + 0.5);
        r.width = (int)(du.width * sx + 0.5);
        r.height = (int)(du.height * sy + 0.5);
        return r;
    }

    void clickItem(Window window, const DialogUnits& du, int repeat = 1)
    {
        Rect r = item(window, du);
        // Clicks the centre of the item with button 1, repeat times.
        session->click(r.x + r.width / 2, r.y + r.height / 2, 1, repeat);
    }

    // Replaces a field's text as a user does: click in it, clear it, type.
    void typeInto(Window window, const DialogUnits& du, const std::string& text)
    {
        clickItem(window, du);
        // End puts the caret after the text, then up to 40 BackSpaces delete it, 5 ms apart.
        // Longer text than 40 characters would partly remain, which is enough for the host and
        // port texts used here.
        std::vector<std::string> keys {"key", "--delay", "5", "End"};
        for (int i = 0; i < 40; i++)
            keys.push_back("BackSpace");
        session->xdo(keys);
        // An empty text only clears the field.
        if (!text.empty()) session->type(text);
    }

    // Waits up to 8 s, since the icon appears only once the notification area has embedded it.
    std::optional<Rect> trayIcon() { return session->waitForTrayIcon(8000); }

    void clickTray(int button, int repeat)
    {
        auto icon = trayIcon();
        ASSERT_TRUE(icon.has_value()) << "no icon in the notification area";
        // Away first: a pointer resting on the icon brings up its tool tip,
        // which would take the click.
        session->xdo({"mousemove", "--sync", "300", "100"});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Button 3 with repeat 1 opens the menu; button 1 with repeat 2 is the double click that
        // shows the window.
        session->click(icon->x + icon->width / 2, icon->y + icon->height / 2, button, repeat);
    }

    // The popup menu once it shows; none within 5 s.
    std::optional<Rect> awaitPopupMenu()
    {
        std::optional<Rect> menu;
        waitUntil(
            [&] {
                // Polled until the menu appears, because it shows some time after the click.
                menu = session->popupMenu();
                return menu.has_value();
            },
            5000);
        return menu;
    }

    // True once the main window shows normally again (within 5 s).
    bool windowRestored()
    {
        return waitUntil(
            [&] {
                Window now = session->findWindow(TITLE);
                // Both conditions are needed: a state of 1 (normal) and an actually mapped window,
                // because either can change before the other.
                return session->wmState(now) == 1 && session->viewable(now);
            },
            5000);
    }

    // The order of the rows in the menu, from top to bottom.
    enum class TrayItem { Configuration, Website, Exit };

    // Opens the tray menu and clicks an entry: "Configuration", "Website of
    // Zorvane", a separator, "Exit Zorvane".
    void trayMenu(TrayItem choice)
    {
        // A right click opens the tray menu.
        clickTray(3, 1);
        std::optional<Rect> menu = awaitPopupMenu();
        ASSERT_TRUE(menu.has_value()) << "the tray menu did not open";
        // A short pause after the menu is found, so it is ready to take the click.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pickFromMenu(*menu, choice);
    }

    void pickFromMenu(const Rect& menu, TrayItem choice)
    {
        // Three rows of equal height and a thin separator before the last.
        int row = (menu.height - 8) * 2 / 7;
        int y = choice == TrayItem::Configuration ? menu.y + 4 + row / 2
            : choice == TrayItem::Website         ? menu.y + 4 + row + row / 2
                                                  : menu.y + menu.height - 4 - row / 2;
        // Every click is at the horizontal centre of the menu.
        session->click(menu.x + menu.width / 2, y);
    }

    // Exit from the tray menu is how a user ends the program; the tests rely on it to make the
    // program save its settings.
    void exitFromTray() { trayMenu(TrayItem::Exit); }

    // cfg/init.txt with its line ends as "\n".
    std::string initFile()
    {
        std::string text = readFile((project / "cfg" / "init.txt").string());
        // Removing '\r' keeps the comparisons independent of whether the program writes "\r\n"
        // line ends.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    // Shared by every test of the suite: set up once in SetUpTestSuite and released in
    // TearDownTestSuite.
    static inline Session* session = nullptr;
    static inline fs::path sessionFolder;
    static inline std::string skipReason;
    static inline bool anyFailed = false;

    fs::path root;
    fs::path project;
    fs::path program;
    int port = 0;
    // Owns every program this test started; TearDown kills each of them.
    std::vector<std::unique_ptr<Process>> programs;
};

// --- The program's folder -----------------------------------------------------------

TEST_F(Desktop, BuildTreeProgramServesTheProjectsWwwWithItsTypes)
{
    Process& gui = start();
    Window w = dialog();
    ASSERT_NE(w, 0u) << "no configuration window";
    // Without -autostart the server waits for Start, so the test clicks it before expecting any
    // page.
    clickItem(w, START_BUTTON);
    ASSERT_TRUE(serves(port, HOME_MARKER, 10000)) << "the project's www/ is not served on its port";
    std::string css = httpGet(port, "/style.css");
    // The content type comes from the mime.txt copied into the project's cfg/.
    EXPECT_NE(css.find("Content-Type: text/css"), std::string::npos) << css.substr(0, 300);
    // Only www/ is served: the program and cfg/ stay out of reach.
    EXPECT_EQ(httpGet(port, "/zorvane_gui").find("HTTP/1.1 200"), std::string::npos);
    EXPECT_EQ(httpGet(port, "/cfg/init.txt").find("HTTP/1.1 200"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "cfg")) << "the folder it was started from must not be used";
    exitFromTray();
    // Exit from the tray ends main with code 0.
    EXPECT_EQ(gui.wait(15000), 0);
}

TEST_F(Desktop, SettingsAreSavedToTheProjectsInitFile)
{
    Process& gui = start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    // A second free port, so the saved value can be told apart from the one written in SetUp.
    int other = freePort();
    typeInto(w, PORT_FIELD, std::to_string(other));
    typeInto(w, HOST_FIELD, "localhost");
    // Start is never pressed: leaving through Exit must save the fields on its own.
    exitFromTray();
    ASSERT_EQ(gui.wait(15000), 0) << "Exit from the tray menu ends with code 0";
    std::string saved = initFile();
    EXPECT_NE(saved.find("httpPort=" + std::to_string(other)), std::string::npos) << saved;
    EXPECT_NE(saved.find("httpHost=localhost"), std::string::npos) << saved;
    // docPath was not edited and must be written back unchanged.
    EXPECT_NE(saved.find("docPath=www"), std::string::npos) << saved;
}

TEST_F(Desktop, AFailedSaveIsReported)
{
    Process& gui = start();
    ASSERT_NE(dialog(), 0u);
    // A folder where the file should go: the save cannot replace it.
    fs::remove(project / "cfg" / "init.txt");
    // A folder with the file's name makes the save fail for certain.
    fs::create_directory(project / "cfg" / "init.txt");
    exitFromTray();
    Window box = session->waitForWindow("Error", 8000);
    ASSERT_NE(box, 0u) << "no box tells that the settings were not saved";
    // The box is activated first, so Return reaches it and not another window.
    session->xdo({"windowactivate", "--sync", std::to_string(box)});
    session->key("Return");
    EXPECT_EQ(gui.wait(15000), 0);
    std::string log = readFile((project / "error.log").string());
    // The failed save is also written to error.log in the project.
    EXPECT_NE(log.find("not saved"), std::string::npos) << log;
}

// --- One program per machine, and the start with the session ------------------------

TEST_F(Desktop, ASecondCopyIsRefused)
{
    Process& first = start({"-autostart"});
    ASSERT_TRUE(serves(port, HOME_MARKER, 10000));
    // Both starts share this test's ZORVANE_LOCK_DIR, so the second copy sees the first one.
    Process& second = start();
    Window box = session->waitForWindow("Info", 8000);
    ASSERT_NE(box, 0u) << "no box says that Zorvane is still running";
    session->xdo({"windowactivate", "--sync", std::to_string(box)});
    session->key("Return");
    // The refused copy still ends with 0 once its box is closed.
    EXPECT_EQ(second.wait(8000), 0);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(serves(port, HOME_MARKER, 2000));
}

TEST_F(Desktop, AutostartServesWithoutAWindow)
{
    // A script that writes to PHP's error log, to show where that log ends up.
    writeFile((project / "www" / "log.php").string(), "<?php error_log('desktop log line'); echo 'logged';");
    Process& gui = start({"-autostart"});
    ASSERT_TRUE(serves(port, HOME_MARKER, 10000));
    // PHP's own log reaches error.log here too.
    EXPECT_NE(httpGet(port, "/log.php").find("logged"), std::string::npos);
    EXPECT_TRUE(waitUntil(
        [&] { return readFile((project / "error.log").string()).find("desktop log line") != std::string::npos; },
        10000))
        << readFile((project / "error.log").string());
    ASSERT_TRUE(trayIcon().has_value());
    Window w = session->findWindow(TITLE);
    // After -autostart the window either does not exist yet or is not mapped.
    EXPECT_TRUE(w == 0 || !session->viewable(w)) << "the window shows after -autostart";
    exitFromTray();
    EXPECT_EQ(gui.wait(15000), 0);
    // "" means the connection failed, so nothing listens on the port any more.
    EXPECT_EQ(httpGet(port, "/"), "") << "still serving after Exit";
}

// --- The way back to the window ------------------------------------------------------------

TEST_F(Desktop, ClosedWindowComesBackByTrayDoubleClick)
{
    Process& gui = start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    session->requestClose(w);
    // Closing must only unmap the window; the process keeps running, as the next check shows.
    ASSERT_TRUE(waitUntil([&] { return !session->viewable(session->findWindow(TITLE)); }, 5000))
        << "the close box does not hide the window";
    EXPECT_TRUE(gui.running());
    // A double click with button 1 on the icon.
    clickTray(1, 2);
    w = dialog(5000);
    ASSERT_NE(w, 0u) << "a double click on the tray icon does not bring the window back";
    EXPECT_EQ(session->wmState(w), 1);
}

TEST_F(Desktop, MinimisedWindowIsRestoredByTrayAndMenu)
{
    start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    session->xdo({"windowminimize", "--sync", std::to_string(w)});
    // The test takes a state of 3 as minimised, which is what the window manager reports after
    // windowminimize.
    ASSERT_TRUE(waitUntil([&] { return session->wmState(session->findWindow(TITLE)) == 3; }, 5000));
    clickTray(1, 2);
    EXPECT_TRUE(windowRestored()) << "a double click on the tray icon does not restore the minimised window";

    w = session->findWindow(TITLE);
    session->xdo({"windowminimize", "--sync", std::to_string(w)});
    ASSERT_TRUE(waitUntil([&] { return session->wmState(session->findWindow(TITLE)) == 3; }, 5000));
    trayMenu(TrayItem::Configuration);
    EXPECT_TRUE(windowRestored()) << "Configuration does not restore the minimised window";
}

TEST_F(Desktop, DialogHasNoMinimiseOrMaximiseBoxAndAFixedSize)
{
    start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    // The actions the window manager allows on the window; neither maximising nor resizing may be
    // among them.
    auto actions = session->atomsOf(w, "_NET_WM_ALLOWED_ACTIONS");
    auto has = [&](const char* name) { return std::find(actions.begin(), actions.end(), name) != actions.end(); };
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_HORZ") || has("_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_FALSE(has("_NET_WM_ACTION_RESIZE"));
    // What the program asks the window manager for: no minimise or maximise
    // function (openbox may still draw its buttons by its theme).
    auto motif = session->property(w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 2u);
    // In the Motif hints, word 0 holds flags, where bit 1 means the functions word is used. Word 1
    // lists the functions, where FUNC_ALL would invert the meaning of the list.
    const unsigned long FUNCTIONS = 1, FUNC_ALL = 1, FUNC_MINIMIZE = 8, FUNC_MAXIMIZE = 16;
    ASSERT_TRUE(motif[0] & FUNCTIONS);
    EXPECT_EQ(motif[1] & (FUNC_ALL | FUNC_MINIMIZE | FUNC_MAXIMIZE), 0u);
    XSizeHints hints {};
    ASSERT_TRUE(session->sizeHints(w, hints));
    // Equal minimum and maximum sizes make the window fixed in size.
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, hints.max_width);
    EXPECT_EQ(hints.min_height, hints.max_height);
}

TEST_F(Desktop, WithoutATrayTheWindowStaysReachable)
{
    // Without a notification area the program must keep the window where the user can reach it.
    session->stopTray();
    Process& gui = start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    session->requestClose(w);
    // Not hidden away: minimised, where the window manager still lists it.
    EXPECT_TRUE(waitUntil([&] { return session->wmState(session->findWindow(TITLE)) == 3; }, 5000))
        << "without a notification area the close box must not hide the only window";
    EXPECT_TRUE(gui.running());
    // A tray host that starts later gets the icon.
    ASSERT_TRUE(session->startTray());
    EXPECT_TRUE(trayIcon().has_value()) << "the icon does not appear when a notification area starts";
}

TEST_F(Desktop, AutostartWithoutATrayLeavesTheWindowInTheTaskBar)
{
    session->stopTray();
    start({"-autostart"});
    ASSERT_TRUE(serves(port, HOME_MARKER, 10000));
    EXPECT_TRUE(waitUntil([&] { return session->wmState(session->findWindow(TITLE)) == 3; }, 5000))
        << "started with -autostart and no tray, the window must be minimised, not hidden";
    // The tray is started again for the following tests, since the X session is shared by the
    // whole suite.
    ASSERT_TRUE(session->startTray());
}

// --- Looks -----------------------------------------------------------------------------------

TEST_F(Desktop, WindowAndTrayShowOurIcon)
{
    start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    QImage ours;
    ASSERT_TRUE(ours.load(
        QString::fromStdString(std::string(getenv("ZV_SOURCE_DIR")) + "/frontends/windowed/resources/zorvane.png")));
    // ARGB32 makes qAlpha and the colour channels comparable with the window's icon values.
    ours = ours.convertToFormat(QImage::Format_ARGB32);
    // Width, height, then ARGB pixels; one entry per size.
    auto holdsOurs = [&](const std::vector<unsigned long>& icon) {
        for (size_t at = 0; at + 2 <= icon.size();) {
            size_t width = icon[at];
            size_t height = icon[at + 1];
            // An entry whose pixels would run past the end of the property ends the search,
            // instead of reading beyond it.
            if (at + 2 + width * height > icon.size()) return false;
            if ((int)width == ours.width() && (int)height == ours.height()) {
                // Equal but for the rounding of semi-transparent pixels.
                int differing = 0;
                for (size_t y = 0; y < height; y++) {
                    for (size_t x = 0; x < width; x++) {
                        QRgb want = ours.pixel((int)x, (int)y);
                        auto got = (uint32_t)icon[at + 2 + y * width + x];
                        int alpha = (int)(got >> 24);
                        // Compared as shown over black, so faint pixels may differ more.
                        auto near = [&](int a, int b) { return std::abs(a * alpha - b * qAlpha(want)) <= 4 * 255; };
                        bool same = std::abs(alpha - qAlpha(want)) <= 2 && near(red(got), qRed(want))
                            && near(green(got), qGreen(want)) && near(blue(got), qBlue(want));
                        differing += same ? 0 : 1;
                    }
                }
                if (differing == 0) return true;
            }
            // Skips to the next size: two header values plus width times height pixels.
            at += 2 + width * height;
        }
        return false;
    };
    std::vector<unsigned long> icon;
    bool found = waitUntil(
        [&] {
            icon = session->property(session->findWindow(TITLE), "_NET_WM_ICON", "CARDINAL");
            return holdsOurs(icon);
        },
        3000);
    // On a miss, the size of the first entry is printed to help find the cause.
    if (!found && icon.size() >= 2)
        std::cerr << "window icon: " << icon[0] << "x" << icon[1] << ", " << icon.size() << " values\n";
    EXPECT_TRUE(found) << "_NET_WM_ICON does not hold the program's own 32x32 picture";

    // The tray shows the same picture: its blue and its white Z.
    auto tray = trayIcon();
    ASSERT_TRUE(tray.has_value());
    Pixels shown = session->grab(*tray);
    // The tray is checked by counting colours in its pixels rather than comparing images, because
    // the tray may scale the icon.
    int blueish = shown.count([](uint32_t p) { return blue(p) > 110 && red(p) < 60 && green(p) > 40; });
    int white = shown.count([](uint32_t p) { return red(p) > 240 && green(p) > 240 && blue(p) > 240; });
    int yellow = shown.count([](uint32_t p) { return red(p) > 200 && green(p) > 200 && blue(p) < 60; });
    EXPECT_GT(blueish, 40);
    EXPECT_GT(white, 10);
    EXPECT_EQ(yellow, 0) << "the tray shows the old icon drawn in code";
}

TEST_F(Desktop, FocusMarkMovesWithTab)
{
    start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    // The window must be active for the keys to reach it; the host field then takes the focus.
    session->xdo({"windowactivate", "--sync", std::to_string(w)});
    clickItem(w, HOST_FIELD);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Rect browse = item(w, BROWSE_BUTTON);
    Rect check = item(w, AUTOSTART_BOX);
    Pixels browseBefore = session->grab(browse);
    Pixels checkBefore = session->grab(check);
    session->key("Tab Tab Tab"); // port, folder, "..."
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pixels browseFocused = session->grab(browse);
    // Any change in the button's pixels counts as a visible focus mark.
    EXPECT_FALSE(browseFocused == browseBefore) << "the focused button shows no focus mark";
    session->key("Tab"); // the check box
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(session->grab(browse) == browseBefore) << "the mark stays on the button after Tab";
    Pixels checkFocused = session->grab(check);
    EXPECT_FALSE(checkFocused == checkBefore) << "the focused check box shows no focus mark";

    // Space ticks the box: a check mark, not a filled square.
    session->key("space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pixels ticked = session->grab(check);
    // The left part of the check box item, as wide as its height plus 4 px but no wider than the
    // item. Example: a 412 by 20 item gives a 24 by 20 square.
    Rect box {check.x, check.y, std::min(check.height + 4, check.width), check.height};
    Pixels boxPixels = session->grab(box);
    int dark = boxPixels.count([](uint32_t p) { return red(p) < 90 && green(p) < 90 && blue(p) < 90; });
    int light = boxPixels.count([](uint32_t p) { return red(p) > 230 && green(p) > 230 && blue(p) > 230; });
    EXPECT_FALSE(ticked == checkFocused);
    // A tick covers few pixels, so more light than dark pixels means a check mark rather than a
    // filled square.
    EXPECT_GT(light, dark) << "a ticked box is a solid square, not a check mark";
}

TEST_F(Desktop, CtrlASelectsAllInAField)
{
    Process& gui = start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    clickItem(w, HOST_FIELD);
    session->key("ctrl+a");
    session->type("localhost");
    exitFromTray();
    ASSERT_EQ(gui.wait(15000), 0);
    EXPECT_NE(initFile().find("httpHost=localhost\n"), std::string::npos) << initFile();
}

// --- The port field ---------------------------------------------------------------------------

TEST_F(Desktop, PortTextsAreReadOneWay)
{
    Process& gui = start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    struct Case {
        std::string text;
        bool valid;
    };
    // A real free port with a leading zero must be read as a decimal number: for example, "08080"
    // means port 8080.
    int leading = freePort();
    const Case cases[] = {
        {"0x1F90", false},
        {"0", false},
        {"65536", false},
        {"abc", false},
        {"80a", false},
        {"0" + std::to_string(leading), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is typed in, then Start is clicked, so Start is what judges the text.
        typeInto(w, PORT_FIELD, c.text);
        clickItem(w, START_BUTTON);
        if (c.valid) {
            EXPECT_TRUE(serves(leading, HOME_MARKER, 8000)) << "a valid port does not start the server";
            clickItem(w, STOP_BUTTON);
            // After Stop, an empty GET (the connection is refused) shows that the server has
            // stopped.
            EXPECT_TRUE(waitUntil([&] { return httpGet(leading, "/").empty(); }, 8000));
            continue;
        }
        Window box = session->waitForWindow("Information", 5000);
        EXPECT_NE(box, 0u) << "no \"Please check marked fields.\" box";
        if (box != 0) {
            session->xdo({"windowactivate", "--sync", std::to_string(box)});
            session->key("Return");
            // The box is first closed, so it cannot cover the field that is grabbed next.
            waitUntil([&] { return !session->viewable(box); }, 3000);
        }
        Rect field = item(w, PORT_FIELD);
        // The inner area is 3 px inside the field on every side, so the border is not counted.
        Rect inner {field.x + 3, field.y + 3, field.width - 6, field.height - 6};
        // More than a third of the inner pixels must turn red for the field to count as marked.
        EXPECT_TRUE(waitUntil([&] { return session->grab(inner).count(isRed) > inner.width * inner.height / 3; }, 2000))
            << "the field is not marked";
    }
    // A text Start refuses, left in the field: the last valid port is saved.
    typeInto(w, PORT_FIELD, "0x1F90");
    exitFromTray();
    ASSERT_EQ(gui.wait(15000), 0);
    // leading was the last port that Start accepted, so it is the one saved.
    EXPECT_NE(initFile().find("httpPort=" + std::to_string(leading) + "\n"), std::string::npos) << initFile();
}

// The picture of the README: the running program with its tray menu open.
TEST_F(Desktop, Screenshot)
{
    start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    clickItem(w, START_BUTTON);
    ASSERT_TRUE(serves(port, HOME_MARKER, 10000));
    clickTray(3, 1);
    // A pause after the menu appears, so it is fully drawn before the grab.
    ASSERT_TRUE(waitUntil([&] { return session->popupMenuShown(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // ZV_SCREENSHOT can choose where the picture is saved; otherwise it goes into the test's tree.
    const char* wanted = getenv("ZV_SCREENSHOT");
    std::string path = wanted != nullptr ? wanted : (root / "screenshot.png").string();
    Rect dialogArea = session->geometry(w);
    // The area starts 40 px left of and 60 px above the dialog, but not below 0, and reaches the
    // bottom right corner. Example: a dialog at 300,200 gives an area 764 by 628 from 260,140.
    int left = std::max(0, dialogArea.x - 40);
    int top = std::max(0, dialogArea.y - 60);
    ASSERT_TRUE(saveScreenshot(path, Rect {left, top, 1024 - left, 768 - top}));
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString(path)));
    EXPECT_EQ(saved.width(), 1024 - left);
    // Escape closes the tray menu.
    session->key("Escape");
}

// --- The tray menu ---------------------------------------------------------------------------

TEST_F(Desktop, WebsiteItemOpensTheReadme)
{
    start();
    ASSERT_NE(dialog(), 0u);
    trayMenu(TrayItem::Website);
    std::string opened;
    waitUntil(
        [&] {
            opened = readFile((root / "opened.txt").string());
            return !opened.empty();
        },
        5000);
    EXPECT_EQ(opened, "file://" + (project / "README.md").string() + "\n");
}

TEST_F(Desktop, TrayClicksDuringAnErrorBoxAreNotLost)
{
    // The port is taken: Start fails with a box.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);

    Process& gui = start();
    Window w = dialog();
    ASSERT_NE(w, 0u);
    clickItem(w, START_BUTTON);
    Window box = 0;
    waitUntil(
        [&] {
            // Either title is accepted for the box that reports the port in use.
            for (const char* title : {"Error", "Information"}) {
                box = session->findWindow(title);
                if (box != 0 && session->viewable(box)) return true;
            }
            return false;
        },
        8000);
    ASSERT_NE(box, 0u) << "no box for the port in use";
    // A right click on the tray icon while the box is open ...
    clickTray(3, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session->xdo({"windowactivate", "--sync", std::to_string(box)});
    session->key("Return");
    // ... opens the menu once the box is gone.
    std::optional<Rect> menu = awaitPopupMenu();
    ASSERT_TRUE(menu.has_value()) << "the tray click was lost";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pickFromMenu(*menu, TrayItem::Exit);
    EXPECT_EQ(gui.wait(15000), 0);
    close(fd);
}

} // namespace
