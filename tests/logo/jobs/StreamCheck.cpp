/*
 * Runs a byte stream through the printer simulator's StreamDecoder and records each decoded
 * command as a short text event in a DecodedStream. RecordingSink turns each decoder callback into
 * an event, and it keeps the images of defines, the decoder's notes and a count of stray NULs.
 * DecodeStream feeds the whole stream in one call. It then asks the decoder whether it stopped
 * partway through a command. Dump renders the result as text for test failure output.
 */
#include "tests/logo/jobs/StreamCheck.h"

#include "sim/StreamDecoder.h"

namespace {

class RecordingSink final : public prsim::DecoderSink {
public:
    explicit RecordingSink(DecodedStream &out) : m_out(out) {}

    void Reset() override { Event(QStringLiteral("reset")); }
    void Identify(std::uint8_t n) override { Event(QStringLiteral("identify %1").arg(n)); }
    void RealTimeStatus(std::uint8_t n) override { Event(QStringLiteral("status %1").arg(n)); }
    void DefineNv(std::vector<prsim::NvImage> images) override
    {
        Event(QStringLiteral("define %1").arg(images.size()));
        // Each define's images are kept in the order the defines came, but its event line gives
        // only the image count.
        m_out.defines.push_back(std::move(images));
    }
    void PrintNv(int n, int scaleX, int scaleY) override
    {
        Event(QStringLiteral("print %1 %2x%3").arg(n).arg(scaleX).arg(scaleY));
    }
    void SetLogoValues(const prsim::LogoValues &v) override
    {
        Event(QStringLiteral("values %1 %2 %3 %4 %5 %6 %7")
                  .arg(int(v.topOn))
                  .arg(v.topNo)
                  .arg(static_cast<int>(v.topAlign))
                  .arg(int(v.powerOn))
                  .arg(int(v.bottomOn))
                  .arg(v.bottomNo)
                  .arg(static_cast<int>(v.bottomAlign)));
    }
    void Text(std::uint8_t ch) override
    {
        // A run of characters is one event.
        if (!m_out.events.isEmpty() && m_out.events.last().startsWith(QLatin1String("text ")))
            m_out.events.last().append(QChar(ch));
        else
            Event(QStringLiteral("text ") + QChar(ch));
    }
    void Tab() override { Event(QStringLiteral("tab")); }
    void LineFeed() override { Event(QStringLiteral("lf")); }
    void FeedLines(int n) override { Event(QStringLiteral("feed %1").arg(n)); }
    void FeedDots(int n) override { Event(QStringLiteral("feed dots %1").arg(n)); }
    void SetAlign(prsim::Align align) override
    {
        Event(QStringLiteral("align %1").arg(static_cast<int>(align)));
    }
    // Every cut becomes the same "cut" event whatever its kind and extra data, so tests cannot
    // tell cuts apart.
    void Cut(prsim::CutKind, const std::string &) override { Event(QStringLiteral("cut")); }
    void Note(const std::string &line) override
    {
        const QString text = QString::fromStdString(line);
        // A note that a NUL byte was skipped is only counted, which keeps such bytes out of the
        // notes list.
        if (text == QLatin1String("skip 0x00"))
            ++m_out.strayNuls;
        else
            m_out.notes.append(text);
    }

private:
    void Event(const QString &event) { m_out.events.append(event); }

    DecodedStream &m_out;
};

// The widest paper the program's images are made for.
constexpr int kPaperDots = 576;

} // namespace

QString DecodedStream::Dump() const
{
    QString text = QStringLiteral("events: ") + events.join(QLatin1String(" | "));
    if (!notes.isEmpty())
        text += QStringLiteral("\nnotes: ") + notes.join(QLatin1String(" | "));
    // Both counters always appear, even when they are zero, while notes appear only when there are
    // some.
    text += QStringLiteral("\nstray NULs: %1, in a command: %2").arg(strayNuls).arg(inCommand);
    return text;
}

DecodedStream DecodeStream(const QByteArray &bytes)
{
    DecodedStream out;
    RecordingSink sink(out);
    // The paper width in dots is passed to the decoder when it is built.
    prsim::StreamDecoder decoder(sink, kPaperDots);
    decoder.Feed(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                 static_cast<std::size_t>(bytes.size()));
    // This is read only after the whole stream has been fed, so true means the last command was
    // left incomplete.
    out.inCommand = decoder.InCommand();
    return out;
}
