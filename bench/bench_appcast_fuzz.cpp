// A short fuzz run of the update feed reader: feeds with elements nested up to 100,000 deep at
// random places (the notes, an item, the channel, the root), cut at a random byte or with a
// few random bytes changed. Every input must end in an answer (items or a bad feed), never in
// a crash or a stall. Prints how many were read and refused, the deepest nesting and the time.
// Arguments: [runs (default 400)] [seed (default 1)].
#include "app/Appcast.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

QByteArray nested(int levels, std::mt19937 &random)
{
    static const char *const names[] = {"n", "item", "description", "p", "channel", "enclosure"};
    std::uniform_int_distribution<int> pick(0, 5);
    const QByteArray name = names[pick(random)];
    const QByteArray open = "<" + name + ">";
    const QByteArray close = "</" + name + ">";
    return open.repeated(levels) + "x" + close.repeated(levels);
}

QByteArray feed(std::mt19937 &random, int levels)
{
    const QByteArray deep = nested(levels, random);
    const QByteArray head = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>";
    const QByteArray item = "<item><shortVersionString>9.0</shortVersionString>";
    const QByteArray tail = "<enclosure url=\"https://example.invalid/f\" length=\"3\" "
                            "edSignature=\"c2ln\"/></item></channel></rss>";
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0:
        return head + item + "<description>" + deep + "</description>" + tail;
    case 1:
        return head + item + deep + tail;
    case 2:
        return head + deep + item + tail;
    default:
        return "<?xml version=\"1.0\"?><rss>" + deep + "</rss>";
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? args.at(1).toInt() : 400;
    const unsigned seed = args.size() > 2 ? args.at(2).toUInt() : 1;
    std::mt19937 random(seed);
    // Depths spread over every order of magnitude up to 100,000.
    std::uniform_real_distribution<double> exponent(0.0, 5.0);

    int read = 0;
    int refused = 0;
    int deepest = 0;
    qint64 bytes = 0;
    double slowestMs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
        const int levels = run == 0 ? 100000 : int(std::pow(10.0, exponent(random)));
        QByteArray xml = feed(random, levels);
        switch (std::uniform_int_distribution<int>(0, 2)(random)) {
        case 0: // cut at a random byte
            xml.truncate(std::uniform_int_distribution<qsizetype>(0, xml.size())(random));
            break;
        case 1: // a few random bytes changed
            for (int i = 0; i < 4 && !xml.isEmpty(); ++i)
                xml[std::uniform_int_distribution<qsizetype>(0, xml.size() - 1)(random)] =
                    char(std::uniform_int_distribution<int>(0, 255)(random));
            break;
        default:
            break;
        }
        deepest = std::max(deepest, levels);
        bytes += xml.size();
        const auto one = std::chrono::steady_clock::now();
        const auto items = Appcast::parse(xml);
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - one)
                                            .count());
        (items ? read : refused) += 1;
    }
    const double totalMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("appcast fuzz: %d runs (seed %u), %d read, %d refused as bad feeds; deepest %d "
                "levels; %.1f MB in %.0f ms, slowest input %.1f ms\n",
                runs, seed, read, refused, deepest, double(bytes) / 1e6, totalMs, slowestMs);
    return 0;
}
