#include "platform/LanguageModel.h"

#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <fasttext/fasttext.h>
#include <sstream>

namespace {

// The compressed model is under 1 MiB; the full one about 130 MiB.
constexpr qint64 kMaxModelBytes = 256 * 1024 * 1024;
constexpr std::int32_t kFastTextMagic = 793712314;
constexpr std::int32_t kFastTextVersion = 12;
const char kLabelPrefix[] = "__label__";

} // namespace

LanguageModel::LanguageModel()
    : m_fastText(std::make_unique<fasttext::FastText>())
{
}

LanguageModel::~LanguageModel() = default;

QStringList LanguageModel::searchPaths()
{
    QStringList paths;
    // Installed beside the program (prefix/bin and prefix/share/velmoranth).
    if (QCoreApplication::instance()) {
        paths << QDir(QCoreApplication::applicationDirPath())
                     .filePath(QStringLiteral("../share/velmoranth/lid.176.ftz"));
    }
    // Where the build found it (scripts/install-deps puts it there).
    paths << QStringLiteral(VEL_LANGUAGE_MODEL_PATH);
    return paths;
}

std::unique_ptr<LanguageModel> LanguageModel::fromFile(const QString &path)
{
    // Only a regular file, never through a link; and fastText trusts the sizes written in the
    // file, so check it is one of its models first.
    const SafeFile::Contents contents = SafeFile::readRegular(path, kMaxModelBytes);
    if (contents.status != SafeFile::Contents::Status::read)
        return nullptr;
    std::int32_t header[2] = {0, 0};
    if (contents.bytes.size() < qsizetype(sizeof header))
        return nullptr;
    std::memcpy(header, contents.bytes.constData(), sizeof header);
    if (header[0] != kFastTextMagic || header[1] > kFastTextVersion)
        return nullptr;
    std::unique_ptr<LanguageModel> model(new LanguageModel);
    try {
        model->m_fastText->loadModel(QFile::encodeName(path).toStdString());
    } catch (const std::exception &) {
        return nullptr;
    }
    // fastText does not notice a file that ends early: it reads zeros. A model it can use has
    // labels to answer with and vectors to weigh them.
    const std::shared_ptr<const fasttext::Dictionary> dictionary =
        model->m_fastText->getDictionary();
    if (!dictionary || dictionary->nlabels() <= 0 || dictionary->nwords() <= 0 ||
        model->m_fastText->getDimension() <= 0)
        return nullptr;
    return model;
}

const LanguageModel *LanguageModel::shared()
{
    // A function-local static: a second caller waits for the first one's load.
    static const std::unique_ptr<LanguageModel> model = [] {
        for (const QString &path : searchPaths()) {
            if (std::unique_ptr<LanguageModel> loaded = fromFile(path))
                return loaded;
        }
        return std::unique_ptr<LanguageModel>();
    }();
    return model.get();
}

std::vector<LanguageModel::Guess> LanguageModel::guesses(const QString &text, int count) const
{
    std::vector<Guess> result;
    // One line: fastText stops reading at the end of a line.
    QString line = text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    std::istringstream stream(line.toUtf8().toStdString() + '\n');
    const std::shared_ptr<const fasttext::Dictionary> dictionary = m_fastText->getDictionary();
    std::vector<std::int32_t> words;
    std::vector<std::int32_t> labels;
    dictionary->getLine(stream, words, labels);
    // The end-of-line token is always there; anything else is evidence.
    if (words.size() <= 1)
        return result;
    fasttext::Predictions predictions;
    m_fastText->predict(count, words, predictions);
    for (const auto &[logProbability, label] : predictions) {
        std::string code = dictionary->getLabel(label);
        if (code.rfind(kLabelPrefix, 0) == 0)
            code.erase(0, sizeof kLabelPrefix - 1);
        result.push_back({QString::fromStdString(code), std::exp(logProbability)});
    }
    return result;
}
