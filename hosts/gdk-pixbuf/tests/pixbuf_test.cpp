// pixbuf_test.cpp - the loader as gdk-pixbuf uses it, from the loader cache
// of the build (GDK_PIXBUF_MODULE_FILE, set by CTest): the pictures it gives
// against the command's, colour cycling as an animation, incremental loading,
// damaged and hostile files, the thumbnailer, and saving.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "ilbm_host.h"
#include "process/peers.h"
#include "process/process.h"

namespace {

namespace fs = std::filesystem;
using testproc::Bytes;
using testproc::ScratchDir;

struct PixbufDeleter {
    void operator()(GdkPixbuf *p) const {
        if (p != nullptr) g_object_unref(p);
    }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

struct Loaded {
    Pixbuf pixbuf;
    std::string error;  // when pixbuf is null
};

Loaded FromFile(const std::string &path) {
    GError *error = nullptr;
    Loaded loaded{Pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error)), ""};
    if (error != nullptr) {
        loaded.error = error->message;
        g_error_free(error);
    }
    return loaded;
}

// The bytes fed to the ILBM loader `step` at a time; where the size was told
// (the bytes written before the size-prepared signal).
struct Fed {
    Loaded loaded;
    size_t sizeToldAfter = 0;
    bool sizeTold = false;
};

struct SizeWatch {
    Fed *fed;
    const size_t *written;
};

Fed Feed(const Bytes &bytes, size_t step) {
    Fed fed;
    size_t written = 0;
    SizeWatch watch{&fed, &written};
    GError *error = nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("ilbm", &error);
    EXPECT_NE(loader, nullptr) << (error != nullptr ? error->message : "");
    if (loader == nullptr) {
        g_clear_error(&error);
        return fed;
    }
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader *, gint, gint, gpointer data) {
                         auto *w = static_cast<SizeWatch *>(data);
                         if (!w->fed->sizeTold) w->fed->sizeToldAfter = *w->written;
                         w->fed->sizeTold = true;
                     }),
                     &watch);
    bool ok = true;
    while (ok && written < bytes.size()) {
        const size_t n = std::min(step, bytes.size() - written);
        written += n;
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + written - n, n, &error);
    }
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    if (ok) {
        GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(loader);
        if (p != nullptr) fed.loaded.pixbuf.reset(GDK_PIXBUF(g_object_ref(p)));
    }
    if (error != nullptr) {
        fed.loaded.error = error->message;
        g_error_free(error);
    }
    if (ok && fed.loaded.pixbuf == nullptr) fed.loaded.error = "no pixbuf and no error";
    g_object_unref(loader);
    return fed;
}

// Whether two pixbufs are the same picture; the first difference otherwise.
std::string Differs(GdkPixbuf *a, GdkPixbuf *b) {
    const int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
    if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b))
        return "size " + std::to_string(w) + "x" + std::to_string(h) + " against " +
               std::to_string(gdk_pixbuf_get_width(b)) + "x" +
               std::to_string(gdk_pixbuf_get_height(b));
    if (gdk_pixbuf_get_has_alpha(a) != gdk_pixbuf_get_has_alpha(b))
        return "alpha " + std::to_string(gdk_pixbuf_get_has_alpha(a)) + " against " +
               std::to_string(gdk_pixbuf_get_has_alpha(b));
    const int n = gdk_pixbuf_get_n_channels(a);
    for (int y = 0; y < h; ++y) {
        const guint8 *ra = gdk_pixbuf_read_pixels(a) + size_t(y) * gdk_pixbuf_get_rowstride(a);
        const guint8 *rb = gdk_pixbuf_read_pixels(b) + size_t(y) * gdk_pixbuf_get_rowstride(b);
        if (std::memcmp(ra, rb, size_t(w) * n) != 0) {
            int x = 0;
            while (std::memcmp(ra + x * n, rb + x * n, n) == 0) ++x;
            return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

// The real-world files and the project's samples.
std::vector<std::string> Pictures() {
    std::vector<std::string> files;
    for (const std::string &dir : {std::string(ILBM_CORPUS_DIR),
                                  std::string(ILBM_CORPUS_DIR "/variants"),
                                  std::string(ILBM_SAMPLES_DIR)}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() != ".md" &&
                entry.path().extension() != ".cpp")
                files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool HaveCorpus() {
    if (fs::is_directory(ILBM_CORPUS_DIR)) return true;
    testproc::ReportMissing("the corpus at " ILBM_CORPUS_DIR);
    return false;
}

// The loader's picture of file (ours) against the command's: the same
// pixels where the command shows it (`ilbm decode`), an error where it
// refuses. Returns whether the command showed it.
bool ShowsAsTheCommandDoes(const ScratchDir &dir, const std::string &file, const Loaded &ours) {
    const std::string png = dir.File("shown.png");
    fs::remove(png);
    const testproc::RunResult run = testproc::RunIlbm({"decode", file, png});
    if (run.status != 0) {
        EXPECT_EQ(ours.pixbuf, nullptr) << "the command refuses it: " << run.err;
        EXPECT_FALSE(ours.error.empty());
        return false;
    }
    EXPECT_NE(ours.pixbuf, nullptr) << ours.error;
    const Loaded command = FromFile(png);
    EXPECT_NE(command.pixbuf, nullptr) << command.error;
    if (ours.pixbuf != nullptr && command.pixbuf != nullptr) {
        EXPECT_EQ(Differs(ours.pixbuf.get(), command.pixbuf.get()), "");
    }
    return true;
}

TEST(PixbufLoader, PicturesEqualTheCommands) {
    if (!HaveCorpus()) return;
    ScratchDir dir("pixbuf");
    int shown = 0;
    for (const std::string &file : Pictures()) {
        SCOPED_TRACE(file);
        // Through a loader of the ILBM type: which files reach the loader by
        // name is the machine's MIME database's choice, and one without the
        // loader's own (ilbm.xml) knows no RGB8, DEEP or ACBM.
        shown += ShowsAsTheCommandDoes(dir, file, Feed(testproc::ReadFile(file), 1 << 16).loaded);
    }
    EXPECT_GE(shown, 15);
}

TEST(PixbufLoader, FedInPiecesGivesTheSamePicture) {
    if (!HaveCorpus()) return;
    for (const std::string name : {"fashion.iff", "ref.iff", "starflight.iff", "rt64.iff",
                                   "porsche930.iff"}) {
        const std::string file = std::string(ILBM_CORPUS_DIR) + "/" + name;
        const Loaded whole = FromFile(file);
        ASSERT_NE(whole.pixbuf, nullptr) << name << ": " << whole.error;
        const Bytes bytes = testproc::ReadFile(file);
        for (size_t step : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(name + std::string(" by ") + std::to_string(step));
            const Fed fed = Feed(bytes, step);
            ASSERT_NE(fed.loaded.pixbuf, nullptr) << fed.loaded.error;
            EXPECT_EQ(Differs(fed.loaded.pixbuf.get(), whole.pixbuf.get()), "");
            // The size is told once the bitmap header is in, long before the end.
            EXPECT_TRUE(fed.sizeTold);
            EXPECT_LT(fed.sizeToldAfter, std::min<size_t>(bytes.size(), 4096 + 64));
        }
    }
}

TEST(PixbufLoader, PagesOfAContainerShowTheFirst) {
    ScratchDir dir("pixbuf");
    const Loaded ours = FromFile(ILBM_SAMPLES_DIR "/pages2.iff");
    ASSERT_NE(ours.pixbuf, nullptr) << ours.error;
    ASSERT_EQ(testproc::RunIlbm({"decode", ILBM_SAMPLES_DIR "/pages2.iff", dir.File("1.png")})
                  .status, 0);
    const Loaded first = FromFile(dir.File("1.png"));
    EXPECT_EQ(Differs(ours.pixbuf.get(), first.pixbuf.get()), "");
}

struct AnimationDeleter {
    void operator()(GdkPixbufAnimation *a) const {
        if (a != nullptr) g_object_unref(a);
    }
};
using Animation = std::unique_ptr<GdkPixbufAnimation, AnimationDeleter>;

// The two ways a viewer gets an animation: from the file, and from a loader
// fed the bytes 4096 at a time.
Animation AnimationOf(const std::string &file, bool fed) {
    GError *error = nullptr;
    Animation animation;
    if (!fed) {
        animation.reset(gdk_pixbuf_animation_new_from_file(file.c_str(), &error));
    } else {
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("ilbm", &error);
        const Bytes bytes = testproc::ReadFile(file);
        bool ok = loader != nullptr;
        for (size_t at = 0; ok && at < bytes.size(); at += 4096)
            ok = gdk_pixbuf_loader_write(loader, bytes.data() + at,
                                         std::min<size_t>(4096, bytes.size() - at), &error);
        if (loader != nullptr) ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
        if (ok) animation.reset(GDK_PIXBUF_ANIMATION(g_object_ref(
                    gdk_pixbuf_loader_get_animation(loader))));
        if (loader != nullptr) g_object_unref(loader);
    }
    EXPECT_NE(animation, nullptr) << file << ": " << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return animation;
}

// The delays of an animated PNG's frames (fcTL), in seconds.
std::vector<double> ApngDelays(const Bytes &png) {
    std::vector<double> delays;
    const auto big = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | png[at + size_t(i)];
        return v;
    };
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + big(at, 4)) {
        if (std::memcmp(png.data() + at + 4, "fcTL", 4) != 0 || at + 8 + 26 > png.size()) continue;
        const uint32_t num = big(at + 8 + 20, 2), den = big(at + 8 + 22, 2);
        delays.push_back(double(num) / (den == 0 ? 100 : den));
    }
    return delays;
}

// Both with alpha, so that an opaque picture equals one of alpha 255.
std::string DiffersWithAlpha(GdkPixbuf *a, GdkPixbuf *b) {
    const Pixbuf ra(gdk_pixbuf_add_alpha(a, FALSE, 0, 0, 0));
    const Pixbuf rb(gdk_pixbuf_add_alpha(b, FALSE, 0, 0, 0));
    return Differs(ra.get(), rb.get());
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GTimeVal At(double seconds) {
    GTimeVal t{1000, 0};
    g_time_val_add(&t, glong(std::llround(seconds * 1e6)));
    return t;
}
G_GNUC_END_IGNORE_DEPRECATIONS

// A 3-plane page of colour numbers (x + y) % 8 with a mask plane (a few
// pixels transparent) and two ranges that turn at 60 and 45 steps a second,
// so that the frames have delays of their own.
Bytes CyclingFixture() {
    using namespace ilbmtest;
    Page page = PageOf(13, 5, 3, 1, [](int x, int y) { return uint32_t((x + y) % 8); });
    page.masking = 1;
    page.mask.assign(13 * 5, 1);
    page.mask[3] = page.mask[20] = 0;
    std::vector<Rgb> colours;
    for (int i = 0; i < 8; ++i) colours.push_back(Rgb{uint8_t(i * 29), uint8_t(255 - i * 13), uint8_t(i * 7)});
    page.cmap = colours;
    const auto crng = [](int rate, int flags, uint8_t low, uint8_t high) {
        return Chunk("CRNG", Bytes{0, 0, uint8_t(rate >> 8), uint8_t(rate), 0, uint8_t(flags), low, high});
    };
    page.chunksAfterBmhd = {crng(16384, 1, 1, 4), crng(12288, 3, 5, 7)};
    return PageForm(page);
}

// Frame k of the animation, met halfway through by an iterator that started
// at 0, equals frame k of `ilbm decode --cycle` (split by ffmpeg), shows for
// the rest of its delay, and the frames come round again after the period.
TEST(PixbufAnimation, CyclingPlaysTheCommandsFrames) {
    if (!HaveCorpus()) return;
    if (!testproc::HaveFfmpeg()) return testproc::ReportMissing("ffmpeg");
    ScratchDir dir("pixbuf");
    for (const std::string &file : {std::string(ILBM_CORPUS_DIR "/king_tut.iff"),
                                    dir.Put("fixture.iff", CyclingFixture())}) {
        const std::string apng = dir.File("cycle.png");
        const testproc::RunResult run = testproc::RunIlbm({"decode", "--cycle", file, apng});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<double> delays = ApngDelays(testproc::ReadFile(apng));
        ASSERT_GT(delays.size(), 1u);
        const std::string prefix = dir.File(fs::path(file).stem().string() + "-");
        const testproc::RunResult split =
            testproc::Run({"ffmpeg", "-v", "error", "-i", apng, "-vsync", "0", "-pix_fmt", "rgba",
                           "-f", "image2", prefix + "%d.png"});
        ASSERT_EQ(split.status, 0) << split.err;
        std::vector<Loaded> frames;
        for (size_t k = 0; k < delays.size(); ++k) {
            frames.push_back(FromFile(prefix + std::to_string(k + 1) + ".png"));
            ASSERT_NE(frames.back().pixbuf, nullptr) << frames.back().error;
        }
        for (bool fed : {false, true}) {
            SCOPED_TRACE(file + (fed ? " fed to a loader" : " from the file"));
            const Animation animation = AnimationOf(file, fed);
            ASSERT_NE(animation, nullptr);
            EXPECT_FALSE(gdk_pixbuf_animation_is_static_image(animation.get()));
            EXPECT_EQ(DiffersWithAlpha(gdk_pixbuf_animation_get_static_image(animation.get()),
                                       frames[0].pixbuf.get()),
                      "");
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GTimeVal start = At(0);
            GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation.get(), &start);
            double begins = 0;
            for (size_t k = 0; k <= delays.size(); ++k) {  // and frame 0 once more
                const size_t frame = k % delays.size();
                const GTimeVal now = At(begins + delays[frame] / 2);
                gdk_pixbuf_animation_iter_advance(iter, &now);
                EXPECT_EQ(DiffersWithAlpha(gdk_pixbuf_animation_iter_get_pixbuf(iter),
                                           frames[frame].pixbuf.get()),
                          "")
                    << "frame " << k;
                EXPECT_NEAR(gdk_pixbuf_animation_iter_get_delay_time(iter),
                            delays[frame] / 2 * 1000, 1.5)
                    << "frame " << k;
                begins += delays[frame];
            }
            G_GNUC_END_IGNORE_DEPRECATIONS
            g_object_unref(iter);
        }
    }
}

// A picture without a range that turns is a still image, and
// gdk_pixbuf_new_from_file gives a cycling picture's first frame.
TEST(PixbufAnimation, EveryOtherPictureIsStill) {
    if (!HaveCorpus()) return;
    for (const char *name : {"/glass.iff", "/amiga_lagoon.iff"}) {
        SCOPED_TRACE(name);
        const Animation still = AnimationOf(std::string(ILBM_CORPUS_DIR) + name, false);
        ASSERT_NE(still, nullptr);
        EXPECT_TRUE(gdk_pixbuf_animation_is_static_image(still.get()));
    }
    ScratchDir dir("pixbuf");
    ASSERT_EQ(testproc::RunIlbm({"decode", ILBM_CORPUS_DIR "/king_tut.iff", dir.File("tut.png")})
                  .status, 0);
    const Loaded first = FromFile(ILBM_CORPUS_DIR "/king_tut.iff");
    const Loaded stored = FromFile(dir.File("tut.png"));
    ASSERT_NE(first.pixbuf, nullptr) << first.error;
    EXPECT_EQ(Differs(first.pixbuf.get(), stored.pixbuf.get()), "");
}

// Damaged and hostile files, whole and fed in pieces: what the command
// refuses gives a GError, what it shows the same picture.
TEST(PixbufLoader, DamagedFilesGiveAnError) {
    using namespace ilbmtest;
    const Bytes sample = testproc::ReadFile(ILBM_SAMPLES_DIR "/gradient8.iff");
    ASSERT_GT(sample.size(), 100u);
    const Bytes body = Chunk("BODY", Bytes(64, 0x55));
    struct Case {
        const char *what;
        Bytes bytes;
        int32_t code;  // the library's sentence expected, or 0 for any
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"not an IFF file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         FLT_ERR_FORMAT},
        {"a FORM header alone", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}, 0},
        {"cut in half", Bytes(sample.begin(), sample.begin() + sample.size() / 2), 0},
        {"cut before its body", Bytes(sample.begin(), sample.begin() + 60), 0},
        {"outer size beyond the file",
         Concat({Bytes{'F', 'O', 'R', 'M', 0x7F, 0xFF, 0xFF, 0xF0},
                 Bytes(sample.begin() + 8, sample.end())}),
         FLT_ERR_FORMAT},
        {"65535 x 65535 with a tiny body",
         Form("ILBM", {Chunk("BMHD", BmhdData(65535, 65535, 8, 0, 1)), body}), 0},
        {"no rows", Form("ILBM", {Chunk("BMHD", BmhdData(16, 0, 1)), body}), 0},
        {"no planes", Form("ILBM", {Chunk("BMHD", BmhdData(16, 4, 0)), body}), 0},
        {"33 planes", Form("ILBM", {Chunk("BMHD", BmhdData(16, 4, 33)), body}), 0},
        {"a container of nothing", Cat({}), 0},
        {"a container whose member runs past it",
         Concat({Bytes{'C', 'A', 'T', ' ', 0, 0, 0, 16, 'I', 'L', 'B', 'M'},
                 RawChunk("FORM", 4000, Bytes{'I', 'L', 'B', 'M'})}),
         0},
    };
    ScratchDir dir("pixbuf");
    int refused = 0;
    for (const Case &c : cases) {
        const std::string file = dir.Put("damaged.iff", c.bytes);
        for (size_t step : {size_t(1), size_t(4096)}) {
            SCOPED_TRACE(std::string(c.what) + " by " + std::to_string(step));
            const Fed fed = Feed(c.bytes, step);
            if (ShowsAsTheCommandDoes(dir, file, fed.loaded)) continue;
            ++refused;
            if (c.code != 0) {
                EXPECT_EQ(fed.loaded.error, IlbmHostResultText(c.code));
            }
        }
    }
    EXPECT_GE(refused, 2 * 9);
}

// Every single byte of a picture changed, and every cut: a picture or an
// error, never a crash (the sanitizers watch the reads); some cuts against
// the command.
TEST(PixbufLoader, EveryChangedByteGivesAPictureOrAnError) {
    ScratchDir dir("pixbuf");
    const Bytes sample = testproc::ReadFile(ILBM_SAMPLES_DIR "/pages2.iff");
    ASSERT_GT(sample.size(), 100u);
    for (size_t at = 0; at < sample.size(); ++at) {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(sample[at] ^ 0x81)}) {
            Bytes bytes = sample;
            bytes[at] = value;
            const Fed fed = Feed(bytes, 4096);
            EXPECT_TRUE(fed.loaded.pixbuf != nullptr || !fed.loaded.error.empty()) << at;
        }
        const Bytes cut(sample.begin(), sample.begin() + at);
        const Fed fed = Feed(cut, 4096);
        EXPECT_TRUE(fed.loaded.pixbuf != nullptr || !fed.loaded.error.empty()) << at;
        if (at % 29 == 0) {
            SCOPED_TRACE("cut at " + std::to_string(at));
            ShowsAsTheCommandDoes(dir, dir.Put("cut.iff", cut), fed.loaded);
        }
    }
}

TEST(PixbufLoader, FileInfoTellsTheSizeAndFormat) {
    gint width = 0, height = 0;
    GdkPixbufFormat *format =
        gdk_pixbuf_get_file_info(ILBM_SAMPLES_DIR "/ham6.iff", &width, &height);
    ASSERT_NE(format, nullptr);
    gchar *name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "ilbm");
    g_free(name);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    gchar **types = gdk_pixbuf_format_get_mime_types(format);
    ASSERT_NE(types, nullptr);
    EXPECT_STREQ(types[0], "image/x-ilbm");
    g_strfreev(types);
}

TEST(PixbufLoader, ThumbnailerMakesAThumbnail) {
    if (!HaveCorpus()) return;
    if (!testproc::OnPath("gdk-pixbuf-thumbnailer")) {
        testproc::ReportMissing("gdk-pixbuf-thumbnailer (Debian: libgdk-pixbuf2.0-bin)");
        return;
    }
    ScratchDir dir("pixbuf");
    const std::string out = dir.File("thumb.png");
    std::vector<std::string> argv = {"env"};
    for (std::string words = ILBM_PIXBUF_CHILD_ENV; !words.empty();) {
        const size_t space = words.find(' ');
        argv.push_back(words.substr(0, space));
        words = space == std::string::npos ? "" : words.substr(space + 1);
    }
    for (const std::string &arg : {std::string("gdk-pixbuf-thumbnailer"), std::string("-s"),
                                  std::string("64"), std::string(ILBM_CORPUS_DIR) + "/glass.iff",
                                  out})
        argv.push_back(arg);
    const testproc::RunResult run = testproc::Run(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    const Loaded thumb = FromFile(out);
    ASSERT_NE(thumb.pixbuf, nullptr) << thumb.error;
    EXPECT_EQ(std::max(gdk_pixbuf_get_width(thumb.pixbuf.get()),
                       gdk_pixbuf_get_height(thumb.pixbuf.get())),
              64);
}

// The MIME entry and the thumbnailer file that installing adds: the entry
// makes a MIME database that knows every kind by its magic and its
// extensions, and the thumbnailer runs gdk-pixbuf-thumbnailer on them.
TEST(PixbufInstall, MimeEntryAndThumbnailer) {
    if (!testproc::OnPath("update-mime-database")) {
        testproc::ReportMissing("update-mime-database (Debian: shared-mime-info)");
        return;
    }
    ScratchDir dir("pixbuf");
    fs::create_directories(dir.path() / "mime" / "packages");
    fs::copy_file(ILBM_LOADER_DIR "/ilbm.xml", dir.path() / "mime" / "packages" / "ilbm.xml");
    const testproc::RunResult run = testproc::Run({"update-mime-database", dir.File("mime")});
    ASSERT_EQ(run.status, 0) << run.err;  // a faulty entry shows below, as missing entries
    const std::string globs = testproc::ReadText(dir.File("mime/globs2"));
    for (const char *glob : {":image/x-ilbm:*.iff", ":image/x-ilbm:*.ilbm", ":image/x-ilbm:*.lbm"})
        EXPECT_NE(globs.find(glob), std::string::npos) << glob << " in\n" << globs;
    const std::string magic = testproc::ReadText(dir.File("mime/magic"));
    EXPECT_NE(magic.find(":image/x-ilbm]"), std::string::npos);
    for (const char *kind : {"ILBM", "PBM ", "ACBM", "RGB8", "RGBN", "DEEP"})
        EXPECT_NE(magic.find(kind), std::string::npos) << kind;

    GKeyFile *keys = g_key_file_new();
    GError *error = nullptr;
    ASSERT_TRUE(g_key_file_load_from_file(keys, ILBM_LOADER_DIR "/ilbm.thumbnailer",
                                          G_KEY_FILE_NONE, &error))
        << error->message;
    gchar *exec = g_key_file_get_string(keys, "Thumbnailer Entry", "Exec", nullptr);
    gchar *types = g_key_file_get_string(keys, "Thumbnailer Entry", "MimeType", nullptr);
    EXPECT_STREQ(exec, "gdk-pixbuf-thumbnailer -s %s %u %o");
    EXPECT_STREQ(types, "image/x-ilbm;");
    g_free(exec);
    g_free(types);
    g_key_file_free(keys);
}

// A pixbuf of few colours becomes a colour-mapped page, one of many a
// 24-plane page; both load back as they were, the alpha left out.
TEST(PixbufSaver, SavedPicturesLoadBack) {
    ScratchDir dir("pixbuf");
    struct Case {
        const char *what;
        bool alpha;
        int colours;  // distinct colours of the picture
        const char *bits;
    };
    for (const Case &c : {Case{"4 colours", false, 4, "2"}, Case{"200 colours", true, 200, "8"},
                          Case{"many colours", false, 0, "24"}}) {
        SCOPED_TRACE(c.what);
        Pixbuf picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, 37, 23));
        const int n = gdk_pixbuf_get_n_channels(picture.get());
        for (int y = 0; y < 23; ++y) {
            guint8 *row = gdk_pixbuf_get_pixels(picture.get()) +
                          size_t(y) * gdk_pixbuf_get_rowstride(picture.get());
            for (int x = 0; x < 37; ++x) {
                const int v = c.colours == 0 ? x * 23 + y : (x + 37 * y) % c.colours;
                row[x * n] = guint8(v * 7);
                row[x * n + 1] = guint8(v >> 3);
                row[x * n + 2] = guint8(255 - v);
                if (c.alpha) row[x * n + 3] = guint8(x * 5);
            }
        }
        const std::string path = dir.File(std::string(c.what) + ".iff");
        GError *error = nullptr;
        ASSERT_TRUE(gdk_pixbuf_save(picture.get(), path.c_str(), "ilbm", &error, NULL))
            << (error != nullptr ? error->message : "");
        const testproc::RunResult info = testproc::RunIlbm({"info", path, "--json"});
        EXPECT_NE(info.out.find(std::string("\"bitsPerPixel\":") + c.bits + ","),
                  std::string::npos)
            << info.out;
        const Loaded back = FromFile(path);
        ASSERT_NE(back.pixbuf, nullptr) << back.error;
        Pixbuf opaque(c.alpha ? gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 37, 23) : nullptr);
        if (c.alpha) {
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x)
                    std::memcpy(gdk_pixbuf_get_pixels(opaque.get()) +
                                    y * gdk_pixbuf_get_rowstride(opaque.get()) + 3 * x,
                                gdk_pixbuf_read_pixels(picture.get()) +
                                    y * gdk_pixbuf_get_rowstride(picture.get()) + 4 * x,
                                3);
        }
        EXPECT_EQ(Differs(back.pixbuf.get(), c.alpha ? opaque.get() : picture.get()), "");
    }
}

TEST(PixbufSaver, CompressionOption) {
    ScratchDir dir("pixbuf");
    Pixbuf picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16));
    gdk_pixbuf_fill(picture.get(), 0x336699ff);
    GError *error = nullptr;
    const std::string raw = dir.File("raw.iff");
    ASSERT_TRUE(gdk_pixbuf_save(picture.get(), raw.c_str(), "ilbm", &error, "compression",
                                "none", NULL));
    EXPECT_NE(testproc::RunIlbm({"info", raw}).out.find("No Compression"), std::string::npos);
    EXPECT_FALSE(gdk_pixbuf_save(picture.get(), dir.File("bad.iff").c_str(), "ilbm", &error,
                                 "compression", "lzw", NULL));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_BAD_OPTION);
    g_clear_error(&error);
    EXPECT_FALSE(gdk_pixbuf_save(picture.get(), dir.File("bad.iff").c_str(), "ilbm", &error,
                                 "quality", "90", NULL));
    g_clear_error(&error);
}

}  // namespace
