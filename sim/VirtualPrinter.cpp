/*
 * Acts as the printer behind the stream decoder: it receives each decoded command as a
 * DecoderSink, answers identity and status queries through the reply callback, keeps logo images
 * and logo settings in the state folder, and lays text and images onto a paper strip saved as a
 * numbered PNG. Text collects in m_line until a line feed, a wrap or another printing command
 * flushes it. BeginReceipt adds the top logo once per receipt and MakeRoom keeps the strip within
 * kMaxPaperRows. m_ink records whether anything visible was laid down, which decides whether a cut
 * or job end saves a receipt or just clears the strip.
 */
#include "sim/VirtualPrinter.h"

#include "sim/BitmapFont.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace prsim {

namespace {

const char kValuesFile[] = "logo-values.txt";

// Formats one byte as 0x and two uppercase hex digits, e.g. 18 gives 0x12.
std::string Hex(std::uint8_t b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

// Only a factor of 2 counts as enlarged, so scaleX 2 with scaleY 1 gives double width.
const char *SizeName(int scaleX, int scaleY)
{
    if (scaleX == 2 && scaleY == 2)
        return "quadruple";
    if (scaleX == 2)
        return "double width";
    if (scaleY == 2)
        return "double height";
    return "normal";
}

std::string SizeList(const std::vector<NvImage> &images)
{
    std::string s;
    for (const auto &image : images) {
        if (!s.empty())
            s += ", ";
        s += std::to_string(image.Width()) + "x" + std::to_string(image.Height());
    }
    return s;
}

// Matches against AlignName, the same names SaveLogoValues writes, so a saved file reads back.
bool ParseAlign(const QString &word, Align *align)
{
    for (Align a : {Align::Left, Align::Center, Align::Right})
        if (word == QLatin1String(AlignName(a))) {
            *align = a;
            return true;
        }
    return false;
}

} // namespace

VirtualPrinter::VirtualPrinter(const QString &stateDir, const ModelInfo &model, SimLog &log)
    : m_dir(stateDir), m_model(model), m_log(log), m_setup(stateDir, model.option, log),
      m_nv(stateDir), m_decoder(*this, model.paperDots), m_paper(model.paperDots), m_flash(stateDir)
{
    // Setup replies share the printer's reply channel, and a setup restart behaves like ESC @.
    m_setup.SetWriter([this](const std::string &bytes) { Reply(bytes); });
    m_setup.SetRestart([this] { Reset(); });
}

void VirtualPrinter::SetupCommand(const std::vector<std::uint8_t> &payload)
{
    m_setup.Command(payload);
}

void VirtualPrinter::AutoStatus(std::uint8_t n)
{
    m_setup.AutoStatus(n);
}

bool VirtualPrinter::Start(QString *error)
{
    QDir dir(m_dir);
    // mkpath also creates m_dir itself when it is missing.
    if (!dir.mkpath(QStringLiteral("nv")) || !dir.mkpath(QStringLiteral("paper"))) {
        if (error)
            *error = QStringLiteral("cannot create the state folder %1").arg(m_dir);
        return false;
    }
    // Only a setup load failure stops the start; the loads below merely log their problems.
    if (!m_setup.Load(error))
        return false;
    std::vector<std::string> notes;
    m_nv.Load(&notes);
    for (const auto &note : notes)
        m_log.Write(note);
    // On failure m_values is left untouched, so the defaults stay in force.
    if (!LoadLogoValues())
        m_log.Write(std::string(kValuesFile) + " is not readable; defaults used");
    std::string flashNote;
    m_flash.Load(&flashNote);
    if (!flashNote.empty())
        m_log.Write(flashNote);

    // Receipts are numbered on from the highest one already there.
    const QRegularExpression name(QStringLiteral("^(\\d{4,9})\\.png$"));
    // Only names of 4 to 9 digits plus .png count; with 0007.png present the next receipt is
    // number 8.
    for (const QString &file : QDir(dir.filePath(QStringLiteral("paper"))).entryList(QDir::Files)) {
        const auto match = name.match(file);
        if (match.hasMatch())
            m_nextPaper = std::max(m_nextPaper, match.captured(1).toInt() + 1);
    }

    m_log.Write("printer " + std::string(m_model.name) + " (model id " + Hex(m_model.modelId) +
                "), paper " + std::to_string(m_model.paperDots) +
                " dots; NV: " + std::to_string(m_nv.Count()) + " images, " +
                std::to_string(m_nv.Bytes()) + " bytes; " + ValuesText());
    if (m_values.powerOn && m_values.topOn)
        m_log.Write("power-on logo " + std::to_string(m_values.topNo) +
                    ": not printed (the simulator keeps no power-on paper)");
    return true;
}

QString VirtualPrinter::PaperPath(int number) const
{
    // Numbers are padded to at least four digits: 7 gives paper/0007.png, 12345 gives
    // paper/12345.png.
    return QDir(m_dir).filePath(QStringLiteral("paper/") + QString::asprintf("%04d.png", number));
}

void VirtualPrinter::Feed(const std::uint8_t *data, std::size_t size)
{
    m_decoder.Feed(data, size);
}

void VirtualPrinter::EndJob()
{
    // Finishing the decoder first lets its last callbacks land before the line and paper are
    // flushed.
    m_decoder.Finish();
    // A frame cut off changes nothing.
    m_fwData.clear();
    // shrink_to_fit releases the memory a large frame may have grown.
    m_fwData.shrink_to_fit();
    m_setup.EndJob();
    FlushLine();
    // A job that laid down ink becomes a receipt even without a cut; otherwise the strip is
    // dropped.
    if (m_ink)
        PaperOut("end of job");
    else
        ClearReceipt();
}

void VirtualPrinter::Note(const std::string &line)
{
    m_log.Write(line);
}

void VirtualPrinter::Reply(const std::string &bytes)
{
    // With no reply callback set the answer is discarded.
    if (m_reply)
        m_reply(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

void VirtualPrinter::Reset()
{
    // Only pending text and alignment are reset; the paper strip, m_ink and logo values stay.
    std::string line = "ESC @: initialise";
    if (!m_line.empty())
        line += " (" + std::to_string(m_line.size()) + " unprinted characters dropped)";
    m_line.clear();
    m_align = Align::Left;
    m_log.Write(line);
}

void VirtualPrinter::Identify(std::uint8_t n)
{
    std::string answer;
    std::string what;
    switch (n) {
    case 1:
    case 49:
        answer = std::string(1, static_cast<char>(m_model.modelId));
        what = "model id";
        break;
    case 2:
    case 50:
        answer = std::string(1, '\x02');
        what = "type id (auto-cutter)";
        break;
    case 3:
    case 51:
        answer = std::string(1, '\x10');
        what = "firmware id";
        break;
    case 65:
        answer = m_firmwareVersion;
        what = "firmware version";
        break;
    case 66:
        answer = "PRINTER-SIM";
        what = "maker";
        break;
    case 67:
        answer = m_model.name;
        what = "model name";
        break;
    case 68:
        answer = "SIM00001";
        what = "serial number";
        break;
    default: m_log.Write("GS I " + std::to_string(n) + ": no answer"); return;
    }
    std::string line = "GS I " + std::to_string(n) + ": answered ";
    // Codes 65 and up are text answers framed as '_', the text, then a 00 byte, e.g. 68 sends
    // _SIM00001 then 00; lower codes send the bare byte.
    if (n >= 65) {
        line += "\"" + answer + "\"";
        answer = "_" + answer + std::string(1, '\0');
    } else {
        line += Hex(static_cast<std::uint8_t>(answer[0]));
    }
    m_log.Write(line + " (" + what + ")");
    Reply(answer);
}

void VirtualPrinter::RealTimeStatus(std::uint8_t n)
{
    // Online, no error, paper present: the two fixed bits only.
    m_log.Write("DLE EOT " + std::to_string(n) + ": answered 0x12 (ready)");
    Reply(std::string(1, '\x12'));
}

void VirtualPrinter::DefineNv(std::vector<NvImage> images)
{
    // The set counts as an erase only when every image is empty, which includes an empty vector.
    bool empty = true;
    for (const auto &image : images)
        empty = empty && image.Empty();
    // Sizes and count are taken before the images are moved into the NV store.
    const std::string sizes = SizeList(images);
    const std::size_t count = images.size();
    QString error;
    if (!m_nv.Replace(std::move(images), &error)) {
        m_log.Write("FS q: " + error.toStdString() + "; stored logos kept");
        return;
    }
    if (empty)
        m_log.Write("FS q: erase (NV emptied)");
    else
        m_log.Write("FS q: " + std::to_string(count) + (count == 1 ? " image" : " images") +
                    " defined (" + sizes + ")");
}

void VirtualPrinter::PrintNv(int n, int scaleX, int scaleY)
{
    const std::string command = "FS p " + std::to_string(n) + " " + SizeName(scaleX, scaleY);
    const NvImage *image = m_nv.Find(n);
    if (!image) {
        m_log.Write(command + ": no logo " + std::to_string(n) + " stored; nothing printed");
        return;
    }
    // Pending text prints before the logo; BeginReceipt adds the top logo if this is the receipt's
    // first output.
    FlushLine();
    BeginReceipt();
    // Room is made for the scaled height, e.g. an 80-row logo at scaleY 2 needs 160 rows.
    MakeRoom(image->Height() * scaleY);
    m_paper.AddImage(*image, scaleX, scaleY, m_align);
    m_ink = true;
    m_log.Write(command + ": printed logo " + std::to_string(n) + " (" +
                std::to_string(image->Width()) + "x" + std::to_string(image->Height()) + ", " +
                AlignName(m_align) + ")");
}

void VirtualPrinter::SetLogoValues(const LogoValues &values)
{
    m_values = values;
    QString error;
    std::string line = "logo values: " + ValuesText();
    // The new values stay in effect in memory even when they cannot be saved.
    if (!SaveLogoValues(&error))
        line += " (not kept: " + error.toStdString() + ")";
    m_log.Write(line);
}

std::string VirtualPrinter::ValuesText() const
{
    const LogoValues &v = m_values;
    return std::string("top ") + (v.topOn ? "on " : "off ") + std::to_string(v.topNo) + " " +
           AlignName(v.topAlign) + ", power-on " + (v.powerOn ? "on" : "off") + ", bottom " +
           (v.bottomOn ? "on " : "off ") + std::to_string(v.bottomNo) + " " +
           AlignName(v.bottomAlign);
}

bool VirtualPrinter::SaveLogoValues(QString *error) const
{
    // QSaveFile replaces the old file only on commit, so a failed write leaves the previous values
    // file intact.
    QSaveFile file(QDir(m_dir).filePath(QLatin1String(kValuesFile)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    const LogoValues &v = m_values;
    QTextStream out(&file);
    // One line per key in the form LoadLogoValues parses, e.g. top=on 3 followed by the alignment
    // name.
    out << "top=" << (v.topOn ? "on " : "off ") << v.topNo << ' ' << AlignName(v.topAlign) << '\n'
        << "power-on=" << (v.powerOn ? "on" : "off") << '\n'
        << "bottom=" << (v.bottomOn ? "on " : "off ") << v.bottomNo << ' '
        << AlignName(v.bottomAlign) << '\n';
    out.flush();
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// A missing file means the power-on defaults; a damaged one is reported.
bool VirtualPrinter::LoadLogoValues()
{
    QFile file(QDir(m_dir).filePath(QLatin1String(kValuesFile)));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    LogoValues v;
    bool top = false, power = false, bottom = false;
    // Lines with other keys or word counts are passed over, but a three-word top or bottom line
    // must be fully valid or the whole file is rejected.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QStringList words =
            line.section(QLatin1Char('='), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if ((key == QLatin1String("top") || key == QLatin1String("bottom")) && words.size() == 3) {
            bool numOk = false;
            const int no = words[1].toInt(&numOk);
            Align align;
            // A logo number must lie in 0..255.
            if (!numOk || no < 0 || no > 255 || !ParseAlign(words[2], &align) ||
                (words[0] != QLatin1String("on") && words[0] != QLatin1String("off")))
                return false;
            const bool on = words[0] == QLatin1String("on");
            if (key == QLatin1String("top")) {
                v.topOn = on, v.topNo = no, v.topAlign = align, top = true;
            } else {
                v.bottomOn = on, v.bottomNo = no, v.bottomAlign = align, bottom = true;
            }
        } else if (key == QLatin1String("power-on") && words.size() == 1) {
            // Any word other than on means off.
            v.powerOn = words[0] == QLatin1String("on");
            power = true;
        }
    }
    // All three keys must appear; a later duplicate line overrides an earlier one.
    if (!top || !power || !bottom)
        return false;
    // m_values changes only after the whole file has parsed.
    m_values = v;
    return true;
}

void VirtualPrinter::BeginReceipt()
{
    if (m_receiptStarted)
        return;
    m_receiptStarted = true;
    // The receipt counts as started even when the top logo is off or not stored, so it is not
    // tried again.
    if (!m_values.topOn)
        return;
    if (const NvImage *logo = m_nv.Find(m_values.topNo)) {
        MakeRoom(logo->Height());
        m_paper.AddImage(*logo, 1, 1, m_values.topAlign);
        m_log.Write("top logo " + std::to_string(m_values.topNo) + " printed (" +
                    AlignName(m_values.topAlign) + ")");
    }
}

// A strip that would grow past the longest paper kept goes out first.
void VirtualPrinter::MakeRoom(int rows)
{
    // When the strip plus the new rows exceeds kMaxPaperRows, the strip is saved if inked or
    // dropped if blank.
    if (m_paper.Height() + rows <= kMaxPaperRows)
        return;
    if (m_ink) {
        PaperOut("paper strip full");
    } else {
        m_paper.Clear();
    }
    m_receiptStarted = true; // a strip going on: no second top logo
}

void VirtualPrinter::PrintLine()
{
    BeginReceipt();
    MakeRoom(kLineSpacing);
    m_paper.AddTextLine(m_line, m_align);
    // A line of only spaces, such as from a bare LF, feeds paper but sets no ink and logs nothing.
    bool ink = false;
    for (char c : m_line)
        ink = ink || c != ' ';
    if (ink) {
        m_ink = true;
        std::string shown = m_line;
        for (char &c : shown)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
        m_log.Write("text: " + shown);
    }
    m_line.clear();
}

void VirtualPrinter::FlushLine()
{
    if (!m_line.empty())
        PrintLine();
}

void VirtualPrinter::Text(std::uint8_t ch)
{
    // Columns are paper width over character width; with 576 dots and 12-dot characters there are
    // 48, and the 49th character first prints the full line.
    if (static_cast<int>(m_line.size()) >= m_paper.Width() / kCharWidth)
        PrintLine(); // the line is full: the printer wraps
    m_line.push_back(static_cast<char>(ch));
}

void VirtualPrinter::Tab()
{
    const std::size_t columns = static_cast<std::size_t>(m_paper.Width() / kCharWidth);
    // Tab stops sit every 8 columns: from length 5 the next stop is 8, from 8 it is 16.
    const std::size_t next = (m_line.size() / 8 + 1) * 8;
    if (next >= columns)
        return; // no tab stop left on the line: ignored
    m_line.resize(next, ' ');
}

void VirtualPrinter::LineFeed()
{
    PrintLine();
}

void VirtualPrinter::FeedLines(int n)
{
    m_log.Write("ESC d " + std::to_string(n) + ": feed " + std::to_string(n) + " lines");
    // ESC d 0 only prints pending text; a larger n prints the pending line and then n-1 blank
    // lines.
    if (n == 0) {
        FlushLine();
        return;
    }
    for (int i = 0; i < n; ++i)
        PrintLine();
}

void VirtualPrinter::FeedDots(int n)
{
    m_log.Write("ESC J " + std::to_string(n) + ": feed " + std::to_string(n) + " dots");
    FlushLine();
    BeginReceipt();
    MakeRoom(n);
    m_paper.AddBlank(n);
}

void VirtualPrinter::SetAlign(Align align)
{
    m_align = align;
    m_log.Write(std::string("ESC a: ") + AlignName(align));
}

void VirtualPrinter::Cut(CutKind kind, const std::string &command)
{
    FlushLine();
    const std::string what = command + (kind == CutKind::Full ? ": full cut" : ": partial cut");
    // A cut with no ink saves nothing and skips the bottom logo, yet resets the receipt so the
    // next one gets a top logo.
    if (!m_ink) {
        m_log.Write(what + " (nothing printed; no paper)");
        ClearReceipt();
        return;
    }
    if (m_values.bottomOn) {
        if (const NvImage *logo = m_nv.Find(m_values.bottomNo)) {
            MakeRoom(logo->Height());
            m_paper.AddImage(*logo, 1, 1, m_values.bottomAlign);
            m_log.Write("bottom logo " + std::to_string(m_values.bottomNo) + " printed (" +
                        AlignName(m_values.bottomAlign) + ")");
        }
    }
    PaperOut(what);
}

bool VirtualPrinter::PaperOut(const std::string &why)
{
    // The number is used up even if saving fails, so a later receipt never reuses it.
    const int number = m_nextPaper++;
    const QString path = PaperPath(number);
    const QImage picture = m_paper.ToImage();
    const bool saved = picture.save(path, "PNG");
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", number);
    if (saved) {
        ++m_papersWritten;
        m_log.Write(why + ": paper " + name + " (" + std::to_string(picture.width()) + "x" +
                    std::to_string(picture.height()) + ")");
    } else {
        m_log.Write(why + ": paper " + name + " could not be written");
    }
    // The strip is cleared whether or not the save worked.
    ClearReceipt();
    return saved;
}

void VirtualPrinter::ClearReceipt()
{
    m_paper.Clear();
    m_receiptStarted = false;
    m_ink = false;
}

} // namespace prsim
