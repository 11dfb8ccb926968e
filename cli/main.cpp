// vellumkit-convert: SCREEN$ files to and from pictures, tapes, snapshots
// and disks, one file or many.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "thumbnail_command.h"

using namespace vkc;

namespace {

// Leads every message and the usage text, whatever name the program was started under.
const char *program = "vellumkit-convert";

// The format names the program four times, once for each form of the command, so a new form needs
// another argument as well as another line.
void usage_line(FILE *f)
{
    fprintf(f,
            "Usage: %s [OPTIONS] INPUT OUTPUT\n"
            "  or:  %s [OPTIONS] --to FORMAT [--out-dir DIR] INPUT...\n"
            "  or:  %s --list INPUT...\n"
            "  or:  %s --thumbnail SIZE INPUT OUTPUT.png\n",
            program, program, program, program);
}

// The text is itself a printf format, so a literal percent sign is written twice. The ranges and
// names in it are repeated by hand from the option cases in main and must change with them.
void help()
{
    usage_line(stdout);
    printf("Convert ZX Spectrum SCREEN$ images to and from pictures, tapes and snapshots.\n"
           "\n"
           "Inputs are recognised by their content: SCREEN$ files (6912 bytes, or a 6144-byte\n"
           "bitmap), pictures (PNG, GIF, JPEG, TIFF, WebP, BMP, TGA, PNM, ICO),\n"
           "tapes (TAP, TZX, PZX, ...), snapshots (SNA, Z80, SZX, ...), TR-DOS disk images\n"
           "(TRD, SCL), files taken off a disk (Hobeta .$C, +3DOS), archives of them (zip,\n"
           "gzip, bzip2: the first member holding a screen), and the screens of every mode\n"
           "by size and name:\n"
           "  hicolour          Timex hi-colour, 8x1 cells       .scr   12288 bytes\n"
           "  hires             Timex hi-res, 512x192            .scr   12289\n"
           "  mlt, mc           multicolour 8x1 cells            .mlt .mc 12288\n"
           "  ifl (8x2)         multicolour 8x2 cells            .ifl   9216\n"
           "  8x4               multicolour 8x4 cells            .scr   7680\n"
           "  bmc4              8x4 cells with a border          .bmc4  11904\n"
           "  ulaplus           ULAplus, 64 colours              .scr   6976\n"
           "  ulaplus-hicolour  ULAplus hi-colour                .scr   12352\n"
           "  img (gigascreen)  two screens on alternate frames  .img   13824\n"
           "  bsc               border screen, 384x304           .bsc   11136\n"
           "  atr               attributes only                  .atr   768\n"
           "  ch$ (chr)         chr$ cells, any size             .ch$\n"
           "  hrg               hi-res Gigascreen                .hrg   24578\n"
           "The name only breaks a tie between two readings that both hold, and tells the\n"
           "12288-byte screens apart (.scr is Timex hi-colour).\n"
           "\n"
           "Output:\n"
           "      --to FORMAT      write every INPUT as FORMAT: scr, png, gif, tap, tzx,\n"
           "                       standard or any mode above (tapes: standard only)\n"
           "      --out-dir DIR    with --to: write into DIR instead of beside each input\n"
           "      --scale N        magnify pictures N times (1..8; default 1)\n"
           "      --border C       add a border in colour C (0..7)\n"
           "      --flash P        FLASH phase of a still picture: 1 shows INK as INK\n"
           "                       (default), 0 exchanges INK and PAPER\n"
           "      --mix M          Gigascreen frames mixed in linear light (linear, default)\n"
           "                       or as the average of their 8-bit codes (codes)\n"
           "      --palette P      c0 (default), cd or d7; for reading pictures also\n"
           "                       auto (default), which detects it\n"
           "      --png-compression C  small (default: no larger than ImageMagick's PNG)\n"
           "                       or fast (five times as quick, files 5%% to 12%% larger)\n"
           "Reading pictures:\n"
           "      --fit MODE       fit (default: keep the aspect ratio, on black),\n"
           "                       stretch or crop\n"
           "      --bright B       force BRIGHT 0 or 1 in every cell\n"
           "      --dither D       none (default), bayer4, bayer8, floyd or atkinson\n"
           "      --mode MODE      import into MODE (standard, hicolour, hires, mlt, mc, 8x2,\n"
           "                       8x4, bmc4, ulaplus, ulaplus-hicolour, gigascreen, bsc, atr,\n"
           "                       chr, hires-gigascreen); default: the output's mode;\n"
           "                       a screen read as it is goes into MODE too\n"
           "      --metric M       ciede2000 (default: the difference the eye sees) or\n"
           "                       oklab (squared distance in OKLab)\n"
           "Reading tapes, disks and archives:\n"
           "      --index N        take the Nth screen on the tape or disk, or in the\n"
           "                       archive counting every member's in turn (default 1)\n"
           "      --list           list the screens on each tape, disk, snapshot or archive,\n"
           "                       and how each was found, and convert nothing\n"
           "File managers:\n"
           "      --thumbnail SIZE write INPUT's screen in its border as a PNG of at\n"
           "                       most SIZE x SIZE pixels (64..4096); SCREEN$ files,\n"
           "                       tapes, snapshots and disks only, anything else is refused\n"
           "Running:\n"
           "  -j, --jobs N         convert on N threads (default: the cores it may run on)\n"
           "      --help           display this help and exit\n"
           "      --version        output version information and exit\n"
           "\n"
           "Exit status: 0 when everything converted, 1 when some input failed,\n"
           "2 for bad usage.\n");
}

void version()
{
    printf("%s (Vellumkit) %d.%d\n"
           "Copyright (C) 2026 the Vellumkit developers.\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n",
           program, version_major, version_minor);
}

// Ends the process with status 2, which tells bad usage from a failed input (1). As it never
// returns, callers go on as if their check had passed, and `choice` can end on it without a value.
[[noreturn]] void bad_usage(const std::string &why)
{
    if (!why.empty())
        fprintf(stderr, "%s: %s\n", program, why.c_str());
    fprintf(stderr, "Try '%s --help' for more information.\n", program);
    exit(2);
}

// Reads a whole decimal number from lo to hi, or ends the program. Empty text, trailing characters
// ("3x") and values too large for a long are refused too. With 1..8, "12" gives: invalid --scale
// '12' (1..8).
int number(const char *option, const char *text, int lo, int hi)
{
    char *end;
    // strtol reports overflow only through errno and does not clear it on success, so an earlier
    // error would otherwise be taken for one here.
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (!*text || *end || errno || v < lo || v > hi)
        bad_usage(std::string("invalid ") + option + " '" + text + "' (" + std::to_string(lo) + ".." +
                  std::to_string(hi) + ")");
    return (int)v;
}

// Finds the value standing at the same place as the matching name. Both arrays share N, so a name
// added without its value does not compile; their order is not checked. Names match exactly, case
// included.
template <class T, size_t N>
T choice(const char *option, const char *text, const char *const (&names)[N], const T (&values)[N])
{
    for (size_t i = 0; i < N; i++)
        if (strcmp(text, names[i]) == 0)
            return values[i];
    // No name matched: the message lists those that would have.
    std::string list;
    for (size_t i = 0; i < N; i++)
        list += std::string(i ? ", " : "") + names[i];
    bad_usage(std::string("invalid ") + option + " '" + text + "' (" + list + ")");
}

// The progress bar, on standard error when it is a terminal.
struct progress {
    // True while a bar stands on the terminal's current line. It decides whether `clear` has
    // anything to erase and whether `draw` may skip a call.
    bool shown = false;
    std::chrono::steady_clock::time_point last{};

    // Goes back to the line's start and erases to its end. With no bar drawn it writes nothing, so
    // redirected errors get no escape codes. It leaves `shown` as it was; a caller that then
    // prints a line of its own resets it.
    void clear()
    {
        if (shown)
            fputs("\r\033[K", stderr);
    }
    // Has no lock of its own: run_batch makes its reports one at a time, whichever thread they
    // come from.
    void draw(size_t done, size_t total)
    {
        const auto now = std::chrono::steady_clock::now();
        // At most one drawing in 50 ms, so that many small jobs do not spend their time on the
        // terminal. The last job is drawn regardless, and so is the first call after a message, as
        // `shown` is then false.
        if (done < total && shown && now - last < std::chrono::milliseconds(50))
            return;
        last = now;
        // The filled part is rounded down: 3 of 8 jobs give 30 * 3 / 8 = 11 marks. A total of 0 is
        // divided as 1.
        const int width = 30, full = (int)(width * done / (total ? total : 1));
        std::string bar(full, '#');
        bar.resize(width, '.');
        // No newline: the next drawing starts with a carriage return and writes over this one.
        fprintf(stderr, "\r%s: [%s] %zu/%zu", program, bar.c_str(), done, total);
        fflush(stderr);
        shown = true;
    }
};

std::string format_names()
{
    std::string list;
    for (output_kind k : all_output_kinds)
        list += std::string(list.empty() ? "" : ", ") + output_kind_name(k);
    return list;
}

// Names taken from a tape or archive may hold any byte. Those outside printable ASCII become '?',
// so that control codes do not reach the terminal. Each byte gives one character, so the result's
// size is also its width in a column.
std::string printable(const std::string &s)
{
    std::string out;
    // Unsigned, so that bytes from 0x80 up compare as large values and not as negative ones.
    for (unsigned char c : s)
        out += c >= 0x20 && c < 0x7f ? (char)c : '?';
    return out;
}

// Prints what each input holds and goes on past those that fail. Returns the exit status: 1 if the
// screens of some input could not be listed, else 0. Warnings do not change it.
int list(const std::vector<std::string> &inputs)
{
    int status = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        result<input_kind> kind = detect_kind(inputs[i]);
        if (kind && *kind == input_kind::scr) {
            // A screen file: its mode.
            result<screen> s = read_input(inputs[i], read_options{});
            // A screen file that cannot be read after all is not reported here: it falls through
            // to list_screens, whose result or error is shown instead.
            if (s) {
                if (inputs.size() > 1)
                    printf("%s%s:\n", i ? "\n" : "", inputs[i].c_str());
                printf("mode   %s (%s), %zu bytes\n", mode_of(s->mode).title,
                       output_kind_name(output_kind_of_mode(s->mode)), screen_data_size(*s));
                continue;
            }
        }
        std::string warning;
        result<std::vector<tape_screen>> found = list_screens(inputs[i], &warning);
        if (!found) {
            // Standard output is buffered and standard error is not. Flushing first keeps this
            // message after the rows of the earlier inputs when both go to one place.
            fflush(stdout);
            fprintf(stderr, "%s: %s: %s\n", program, inputs[i].c_str(), found.message.c_str());
            status = 1;
            continue;
        }
        if (!warning.empty()) {
            fflush(stdout);
            fprintf(stderr, "%s: %s: warning: %s\n", program, inputs[i].c_str(), warning.c_str());
        }
        if (inputs.size() > 1)
            printf("%s%s:\n", i ? "\n" : "", inputs[i].c_str());
        // An archive's screens are its members' rows, each led by the
        // member's name.
        int member_width = 0;
        // The column fits the longest member name and its colon: "a.tap" needs 6. It stays 0 when
        // no screen has a member name, and the column is then left out.
        for (const tape_screen &t : *found)
            if (!t.member.empty())
                member_width = std::max(member_width, (int)printable(t.member).size() + 1);
        if (member_width)
            printf("%-*s  ", member_width, "member");
        // The spacing follows the widths in the row format below (5, 5, 12 and 5, two spaces
        // apart); change them together.
        printf("index  block  name          start  found\n");
        for (const tape_screen &t : *found) {
            // A negative start stands for a screen without one, and then its name is not shown
            // either: both columns get a dash. The block is tested by itself.
            const std::string name = t.start < 0 ? "-" : "\"" + printable(t.name) + "\"";
            const std::string start = t.start < 0 ? "-" : std::to_string(t.start);
            const std::string block = t.block < 0 ? "-" : std::to_string(t.block);
            if (member_width)
                printf("%-*s  ", member_width, (printable(t.member) + ":").c_str());
            printf("%5d  %5s  %-12s  %5s  %s\n", t.index, block.c_str(), name.c_str(), start.c_str(),
                   t.found.c_str());
        }
    }
    return status;
}

} // namespace

// Reads all the options first, then does one of three things, tried in this order: a thumbnail, a
// listing, or a batch of conversions. Even a single INPUT OUTPUT pair goes through run_batch, as
// one job.
int main(int argc, char **argv)
{
    enum {
        // Long options without a letter are numbered from 256, above any character, so they cannot
        // be mistaken for 'j' or for the ':' and '?' getopt returns.
        opt_to = 256,
        opt_out_dir,
        opt_list,
        opt_scale,
        opt_border,
        opt_flash,
        opt_palette,
        opt_fit,
        opt_bright,
        opt_dither,
        opt_metric,
        opt_index,
        opt_help,
        opt_version,
        opt_thumbnail,
        opt_mix,
        opt_mode,
        opt_png_compression,
    };
    // --jobs returns 'j' and so shares the case of -j. The row of zeros ends the table and must
    // stay last.
    static const option long_options[] = {
        {"to", required_argument, nullptr, opt_to},
        {"out-dir", required_argument, nullptr, opt_out_dir},
        {"list", no_argument, nullptr, opt_list},
        {"scale", required_argument, nullptr, opt_scale},
        {"border", required_argument, nullptr, opt_border},
        {"flash", required_argument, nullptr, opt_flash},
        {"palette", required_argument, nullptr, opt_palette},
        {"fit", required_argument, nullptr, opt_fit},
        {"bright", required_argument, nullptr, opt_bright},
        {"dither", required_argument, nullptr, opt_dither},
        {"metric", required_argument, nullptr, opt_metric},
        {"index", required_argument, nullptr, opt_index},
        {"jobs", required_argument, nullptr, 'j'},
        {"thumbnail", required_argument, nullptr, opt_thumbnail},
        {"mix", required_argument, nullptr, opt_mix},
        {"mode", required_argument, nullptr, opt_mode},
        {"png-compression", required_argument, nullptr, opt_png_compression},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {nullptr, 0, nullptr, 0},
    };
    convert_options options;
    // Empty means the INPUT OUTPUT form, where the format comes from the output's name.
    std::optional<output_kind> to;
    std::string out_dir;
    bool listing = false;
    // Kept as text: run_thumbnail is given the size as it was typed.
    const char *thumbnail_size = nullptr;
    int threads = default_threads();

    // Keeps getopt from printing its own errors; bad_usage words them below.
    opterr = 0;
    int c;
    // The leading colon makes a missing value return ':' instead of '?', so the two mistakes get
    // different messages. An option given twice takes its last value.
    while ((c = getopt_long(argc, argv, ":j:", long_options, nullptr)) != -1) {
        switch (c) {
        case opt_to:
            to = output_kind_by_name(optarg);
            if (!to)
                bad_usage(std::string("unknown output format '") + optarg + "' (" + format_names() + ")");
            break;
        case opt_out_dir:
            out_dir = optarg;
            break;
        case opt_list:
            listing = true;
            break;
        case opt_scale:
            options.render.scale = number("--scale", optarg, 1, 8);
            break;
        case opt_border:
            options.render.border = number("--border", optarg, 0, 7);
            break;
        case opt_flash:
            options.render.flash_phase = number("--flash", optarg, 0, 1);
            break;
        case opt_palette:
            // Detection only makes sense for reading: with "auto" the import palette is left unset
            // and pictures are still drawn with c0. A named palette sets both sides, so a later
            // --palette fully replaces an earlier one.
            if (strcmp(optarg, "auto") == 0) {
                options.read.import.palette.reset();
                options.render.palette = palette_id::c0;
            } else if (std::optional<palette_id> p = palette_by_name(optarg)) {
                options.read.import.palette = p;
                options.render.palette = *p;
            } else {
                bad_usage(std::string("invalid --palette '") + optarg + "' (c0, cd, d7, auto)");
            }
            break;
        case opt_fit: {
            static const char *const names[] = {"fit", "stretch", "crop"};
            static const fit_mode values[] = {fit_mode::fit, fit_mode::stretch, fit_mode::crop};
            options.read.import.fit = choice("--fit", optarg, names, values);
            break;
        }
        case opt_bright:
            options.read.import.bright = number("--bright", optarg, 0, 1);
            break;
        case opt_dither: {
            static const char *const names[] = {"none", "bayer4", "bayer8", "floyd", "atkinson"};
            static const dither_mode values[] = {dither_mode::none, dither_mode::bayer4, dither_mode::bayer8,
                                                 dither_mode::floyd, dither_mode::atkinson};
            options.read.import.dither = choice("--dither", optarg, names, values);
            break;
        }
        case opt_metric: {
            static const char *const names[] = {"ciede2000", "oklab"};
            static const colour_metric values[] = {colour_metric::ciede2000, colour_metric::oklab};
            options.read.import.metric = choice("--metric", optarg, names, values);
            break;
        }
        case opt_index:
            options.read.index = number("--index", optarg, 1, 1000000);
            break;
        case 'j':
            threads = number("-j", optarg, 1, 1024);
            break;
        case opt_thumbnail:
            thumbnail_size = optarg;
            break;
        case opt_mode:
            if (const mode_info *m = mode_by_name(optarg)) {
                options.read.import.mode = m->mode;
            } else {
                // An unknown mode: the names offered come from the same table the lookup is about,
                // so a new mode shows up here by itself.
                std::string list;
                for (const mode_info &i : all_modes)
                    list += std::string(list.empty() ? "" : ", ") + i.name;
                bad_usage(std::string("invalid --mode '") + optarg + "' (" + list + ")");
            }
            break;
        case opt_mix: {
            static const char *const names[] = {"linear", "codes"};
            static const mix_mode values[] = {mix_mode::linear, mix_mode::codes};
            options.render.mix = choice("--mix", optarg, names, values);
            break;
        }
        case opt_png_compression: {
            static const char *const names[] = {"small", "fast"};
            static const png_effort values[] = {png_effort::small, png_effort::fast};
            options.render.png = choice("--png-compression", optarg, names, values);
            break;
        }
        case opt_help:
            help();
            return 0;
        case opt_version:
            version();
            return 0;
        case ':':
            // A value can only be missing when the option is the last word, which getopt has just
            // stepped over; hence optind - 1. bad_usage does not return, so this case does not run
            // into the next.
            bad_usage(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            bad_usage(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // What is left after the options. With --to these are all inputs; otherwise the last of two is
    // the output.
    std::vector<std::string> inputs(argv + optind, argv + argc);

    // Comes before --list and --to, so with --thumbnail those are ignored.
    if (thumbnail_size) {
        if (inputs.size() != 2)
            bad_usage("--thumbnail SIZE needs INPUT and OUTPUT");
        return run_thumbnail(thumbnail_size, inputs[0], inputs[1]);
    }
    if (listing) {
        if (inputs.empty())
            bad_usage("--list needs at least one INPUT");
        return list(inputs);
    }
    std::vector<job> jobs;
    if (to) {
        if (inputs.empty())
            bad_usage("no INPUT");
        // One job for each input, all of one kind. Inputs that lead to the same output name are
        // not caught here but in run_batch, once it is known which of them convert.
        for (const std::string &in : inputs)
            jobs.push_back({in, output_path(in, *to, out_dir), *to});
    } else {
        // Exactly two names fit this form. One or none lacks the output; three could only be
        // several inputs, which need --to to name their outputs.
        if (inputs.size() != 2)
            bad_usage(inputs.size() < 2 ? "missing OUTPUT" : "more than one INPUT needs --to FORMAT");
        if (!out_dir.empty())
            bad_usage("--out-dir needs --to FORMAT");
        std::optional<output_kind> kind = output_kind_for_path(inputs[1]);
        if (!kind)
            bad_usage("cannot tell the format of '" + inputs[1] + "' by its name; use --to FORMAT");
        jobs.push_back({inputs[0], inputs[1], *kind});
    }

    // --out-dir is made when missing, with its parents.
    if (!out_dir.empty()) {
        // With an error_code the call reports failure there instead of throwing, and a directory
        // that already exists is no error. It runs after the usage checks, so a mistyped command
        // creates nothing, and before run_batch, whose outputs go into it.
        std::error_code e;
        std::filesystem::create_directories(out_dir, e);
        if (e) {
            fprintf(stderr, "%s: %s: %s\n", program, out_dir.c_str(), e.message().c_str());
            return 1;
        }
    }

    progress bar;
    // No bar for a single job, nor when standard error goes to a file or a pipe. Failures and
    // warnings are printed either way.
    const bool show = jobs.size() > 1 && isatty(STDERR_FILENO);
    // The callback holds references to `jobs` and `bar`. That holds because run_batch joins its
    // threads before it returns.
    std::vector<job_failure> failures =
        run_batch(jobs, options, threads, [&](size_t done, size_t total, const job_failure *failed) {
            // Set for warnings as well as failures. The bar is erased first, or the message would
            // be written over its line and leave its tail behind.
            if (failed) {
                bar.clear();
                fprintf(stderr, "%s: %s: %s%s\n", program, jobs[failed->job].input.c_str(),
                        failed->warning ? "warning: " : "", failed->message.c_str());
                // The message ended its line, so no bar stands on the new one. This also lets the
                // next draw go ahead without waiting out the 50 ms.
                bar.shown = false;
            }
            if (show)
                bar.draw(done, total);
        });
    bar.clear();
    // Warnings are not among the returned failures, so an input that converted with one still
    // counts as success.
    return failures.empty() ? 0 : 1;
}
