// Accuracy and speed of LanguageRecognizer. The evaluation set in bench/language (short.tsv:
// 1-5 words, long.tsv: one to three sentences, built from Debian's translated descriptions,
// manual pages and manuals by make_set.py) is scored per language, with the Italian direction
// apart; the greetings below are a second, conversational look. Run after changing the
// recognizer: bench_language [folder of the .tsv files].

#include "platform/LanguageRecognizer.h"
#include "platform/SpellingDictionaries.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

namespace {

// One labelled text of the built-in tables. Plain pointers to literals let the tables be
// constexpr. The language must be spelled exactly as the recognizer returns it, script part
// included, because scoring compares whole strings: "zh" would not match "zh-Hans".
struct Sample
{
    const char *language;
    const char *text;
};

// Greetings, courtesies and everyday nouns, the kind of thing picked with a double click.
constexpr Sample kShort[] = {
    {"it", "ciao"},
    {"it", "grazie"},
    {"it", "buongiorno"},
    {"it", "prego"},
    {"it", "arrivederci"},
    {"it", "per favore"},
    {"it", "va bene"},
    {"it", "gatto nero"},
    {"en", "hello"},
    {"en", "thank you"},
    {"en", "good morning"},
    {"en", "please"},
    {"en", "goodbye"},
    {"en", "the weather"},
    {"en", "yes"},
    {"en", "black cat"},
    {"fr", "Bonjour"},
    {"fr", "merci"},
    {"fr", "oui"},
    {"fr", "au revoir"},
    {"fr", "s'il vous plaît"},
    {"fr", "bonsoir"},
    {"fr", "le chat noir"},
    {"fr", "d'accord"},
    {"de", "Danke"},
    {"de", "Guten Morgen"},
    {"de", "bitte"},
    {"de", "Tschüss"},
    {"de", "Straße"},
    {"de", "auf Wiedersehen"},
    {"de", "die Katze"},
    {"de", "Kühlschrank"},
    {"es", "hola"},
    {"es", "gracias"},
    {"es", "buenos días"},
    {"es", "adiós"},
    {"es", "mañana"},
    {"es", "el gato negro"},
    {"es", "¿qué tal?"},
    {"es", "hasta luego"},
    {"pt", "obrigado"},
    {"pt", "olá"},
    {"pt", "bom dia"},
    {"pt", "não"},
    {"pt", "tudo bem"},
    {"pt", "coração"},
    {"pt", "boa noite"},
    {"pt", "obrigada"},
    {"nl", "dank je"},
    {"nl", "goedemorgen"},
    {"nl", "alsjeblieft"},
    {"nl", "tot ziens"},
    {"nl", "het huis"},
    {"nl", "dank u wel"},
    {"nl", "goedenavond"},
    {"nl", "lekker"},
    {"pl", "dziękuję"},
    {"pl", "dzień dobry"},
    {"pl", "cześć"},
    {"pl", "proszę"},
    {"pl", "do widzenia"},
    {"pl", "dobranoc"},
    {"pl", "kot"},
    {"pl", "przepraszam"},
    {"ru", "привет"},
    {"ru", "спасибо"},
    {"ru", "здравствуйте"},
    {"ru", "пожалуйста"},
    {"ru", "до свидания"},
    {"ru", "доброе утро"},
    {"ru", "хорошо"},
    {"ru", "кошка"},
    {"ja", "こんにちは"},
    {"ja", "ありがとう"},
    {"ja", "すみません"},
    {"ja", "おはようございます"},
    {"ja", "さようなら"},
    {"ja", "東京タワー"},
    {"ja", "日本語"},
    {"ja", "ねこ"},
    {"ko", "안녕하세요"},
    {"ko", "감사합니다"},
    {"ko", "네"},
    {"ko", "사랑해"},
    {"ko", "한국어"},
    {"ko", "고양이"},
    {"ko", "잘 자요"},
    {"ko", "괜찮아요"},
    {"zh-Hans", "你好"},
    {"zh-Hans", "谢谢"},
    {"zh-Hans", "中文"},
    {"zh-Hans", "早上好"},
    {"zh-Hans", "我爱你"},
    {"zh-Hans", "对不起"},
    {"zh-Hans", "没问题"},
    {"zh-Hans", "再见"},
    {"ar", "مرحبا"},
    {"ar", "شكرا"},
    {"ar", "السلام عليكم"},
    {"ar", "نعم"},
    {"ar", "صباح الخير"},
    {"ar", "مع السلامة"},
    {"ar", "من فضلك"},
    {"ar", "قطة"},
    {"tr", "merhaba"},
    {"tr", "teşekkürler"},
    {"tr", "günaydın"},
    {"tr", "evet"},
    {"tr", "hoşça kal"},
    {"tr", "lütfen"},
    {"tr", "iyi geceler"},
    {"tr", "kedi"},
    {"uk", "привіт"},
    {"uk", "дякую"},
    {"uk", "будь ласка"},
    {"uk", "добрий день"},
    {"uk", "до побачення"},
    {"uk", "добраніч"},
    {"uk", "кіт"},
    {"uk", "гаразд"},
    {"id", "terima kasih"},
    {"id", "selamat pagi"},
    {"id", "apa kabar"},
    {"id", "sampai jumpa"},
    {"id", "tidak"},
    {"id", "selamat malam"},
    {"id", "kucing"},
    {"id", "sama-sama"},
    {"sv", "tack"},
    {"sv", "god morgon"},
    {"sv", "tack så mycket"},
    {"sv", "hej då"},
    {"sv", "välkommen"},
    {"sv", "varsågod"},
    {"sv", "förlåt"},
    {"sv", "ursäkta"},
    {"da", "mange tak"},
    {"da", "godmorgen"},
    {"da", "farvel"},
    {"da", "velkommen"},
    {"da", "undskyld"},
    {"da", "hyggeligt"},
    {"da", "tak for mad"},
    {"da", "selvfølgelig"},
    {"cs", "děkuji"},
    {"cs", "dobrý den"},
    {"cs", "prosím"},
    {"cs", "na shledanou"},
    {"cs", "ahoj"},
    {"cs", "dobrou noc"},
    {"cs", "kočka"},
    {"cs", "promiňte"},
    {"el", "γεια σου"},
    {"el", "ευχαριστώ"},
    {"el", "καλημέρα"},
    {"el", "ναι"},
    {"el", "παρακαλώ"},
    {"el", "αντίο"},
    {"el", "γάτα"},
    {"el", "καληνύχτα"},
    {"ro", "mulțumesc"},
    {"ro", "bună ziua"},
    {"ro", "la revedere"},
    {"ro", "vă rog"},
    {"ro", "noapte bună"},
    {"ro", "pisică"},
    {"ro", "scuzați-mă"},
    {"ro", "bine ați venit"},
    {"hu", "köszönöm"},
    {"hu", "jó napot"},
    {"hu", "szia"},
    {"hu", "igen"},
    {"hu", "viszontlátásra"},
    {"hu", "egészségedre"},
    {"hu", "macska"},
    {"hu", "jó éjszakát"},
    {"fi", "kiitos"},
    {"fi", "hyvää huomenta"},
    {"fi", "moi"},
    {"fi", "kyllä"},
    {"fi", "näkemiin"},
    {"fi", "anteeksi"},
    {"fi", "kissa"},
    {"fi", "hyvää yötä"},
    {"hi", "नमस्ते"},
    {"hi", "धन्यवाद"},
    {"hi", "हाँ"},
    {"hi", "शुभ रात्रि"},
    {"hi", "कृपया"},
    {"hi", "बिल्ली"},
    {"hi", "फिर मिलेंगे"},
    {"hi", "माफ़ कीजिए"},
    {"th", "สวัสดี"},
    {"th", "ขอบคุณ"},
    {"th", "ใช่"},
    {"th", "ลาก่อน"},
    {"th", "แมว"},
    {"th", "ขอโทษ"},
    {"th", "ราตรีสวัสดิ์"},
    {"th", "ไม่เป็นไร"},
    {"vi", "xin chào"},
    {"vi", "cảm ơn"},
    {"vi", "tạm biệt"},
    {"vi", "vâng"},
    {"vi", "không"},
    {"vi", "chào buổi sáng"},
    {"vi", "con mèo"},
    {"vi", "xin lỗi"},
};

// An errand, a delayed train and a full disk, in every language.
constexpr Sample kLong[] = {
    {"it", "Domani mattina andrò al mercato per comprare frutta e verdura fresca. Se vuoi, "
           "possiamo pranzare insieme dopo."},
    {"it", "Il treno per Milano è in ritardo di venti minuti a causa di un guasto sulla linea."},
    {"it", "Impossibile salvare il file perché il disco è pieno. Libera un po' di spazio e "
           "riprova."},
    {"en", "Tomorrow morning I will go to the market to buy fresh fruit and vegetables. If you "
           "like, we can have lunch together afterwards."},
    {"en", "The train to London is running twenty minutes late because of a signal failure on "
           "the line."},
    {"en", "The file could not be saved because the disk is full. Free up some space and try "
           "again."},
    {"fr", "Demain matin, j'irai au marché pour acheter des fruits et des légumes frais. Si tu "
           "veux, nous pourrons déjeuner ensemble ensuite."},
    {"fr", "Le train pour Paris a vingt minutes de retard à cause d'une panne de "
           "signalisation."},
    {"fr", "Impossible d'enregistrer le fichier car le disque est plein. Libérez de l'espace et "
           "réessayez."},
    {"de", "Morgen früh gehe ich auf den Markt, um frisches Obst und Gemüse zu kaufen. Wenn du "
           "willst, können wir danach zusammen zu Mittag essen."},
    {"de", "Der Zug nach Berlin hat wegen einer Signalstörung zwanzig Minuten Verspätung."},
    {"de", "Die Datei konnte nicht gespeichert werden, weil die Festplatte voll ist. Geben Sie "
           "Speicherplatz frei und versuchen Sie es erneut."},
    {"es", "Mañana por la mañana iré al mercado a comprar fruta y verdura fresca. Si quieres, "
           "podemos comer juntos después."},
    {"es", "El tren a Madrid lleva veinte minutos de retraso por una avería en la "
           "señalización."},
    {"es", "No se pudo guardar el archivo porque el disco está lleno. Libera espacio e "
           "inténtalo de nuevo."},
    {"pt", "Amanhã de manhã vou ao mercado comprar fruta e legumes frescos. Se quiseres, "
           "podemos almoçar juntos depois."},
    {"pt", "O comboio para Lisboa está atrasado vinte minutos devido a uma avaria na "
           "sinalização."},
    {"pt", "Não foi possível guardar o ficheiro porque o disco está cheio. Liberte algum espaço "
           "e tente novamente."},
    {"nl", "Morgenochtend ga ik naar de markt om vers fruit en groenten te kopen. Als je wilt, "
           "kunnen we daarna samen lunchen."},
    {"nl", "De trein naar Amsterdam heeft twintig minuten vertraging door een seinstoring."},
    {"nl", "Het bestand kon niet worden opgeslagen omdat de schijf vol is. Maak wat ruimte vrij "
           "en probeer het opnieuw."},
    {"pl", "Jutro rano pójdę na targ, żeby kupić świeże owoce i warzywa. Jeśli chcesz, możemy "
           "potem razem zjeść obiad."},
    {"pl", "Pociąg do Warszawy jest opóźniony o dwadzieścia minut z powodu awarii "
           "sygnalizacji."},
    {"pl", "Nie udało się zapisać pliku, ponieważ dysk jest pełny. Zwolnij trochę miejsca i "
           "spróbuj ponownie."},
    {"ru", "Завтра утром я пойду на рынок, чтобы купить свежие фрукты и овощи. Если хочешь, мы "
           "можем потом вместе пообедать."},
    {"ru", "Поезд до Москвы опаздывает на двадцать минут из-за неисправности светофора."},
    {"ru", "Не удалось сохранить файл, потому что диск заполнен. Освободите место и попробуйте "
           "ещё раз."},
    {"ja", "明日の朝、新鮮な果物と野菜を買いに市場へ行きます。よかったら、そのあと一緒に昼ご飯"
           "を食べましょう。"},
    {"ja", "東京行きの電車は信号故障のため二十分遅れています。"},
    {"ja", "ディスクがいっぱいのため、ファイルを保存できませんでした。空き容量を確保してから、"
           "もう一度お試しください。"},
    {"ko", "내일 아침에 신선한 과일과 채소를 사러 시장에 갈 거예요. 괜찮으면 그 다음에 같이 "
           "점심을 먹어요."},
    {"ko", "서울행 열차는 신호 고장으로 20분 지연되고 있습니다."},
    {"ko", "디스크가 가득 차서 파일을 저장할 수 없습니다. 공간을 확보한 후 다시 시도하세요."},
    {"zh-Hans", "明天早上我要去市场买新鲜的水果和蔬菜。如果你愿意，我们之后可以一起吃午饭。"},
    {"zh-Hans", "开往北京的火车因为信号故障晚点二十分钟。"},
    {"zh-Hans", "磁盘已满，无法保存文件。请释放一些空间后重试。"},
    {"ar", "سأذهب غدا صباحا إلى السوق لشراء الفواكه والخضروات الطازجة. إذا أردت، يمكننا تناول "
           "الغداء معا بعد ذلك."},
    {"ar", "القطار المتجه إلى القاهرة متأخر عشرين دقيقة بسبب عطل في الإشارات."},
    {"ar", "تعذر حفظ الملف لأن القرص ممتلئ. يرجى تحرير بعض المساحة والمحاولة مرة أخرى."},
    {"tr", "Yarın sabah taze meyve ve sebze almak için pazara gideceğim. İstersen sonra "
           "birlikte öğle yemeği yiyebiliriz."},
    {"tr", "Ankara treni sinyal arızası nedeniyle yirmi dakika gecikmeli."},
    {"tr", "Disk dolu olduğu için dosya kaydedilemedi. Biraz yer açın ve tekrar deneyin."},
    {"uk", "Завтра вранці я піду на ринок, щоб купити свіжі фрукти та овочі. Якщо хочеш, ми "
           "можемо потім разом пообідати."},
    {"uk", "Потяг до Києва запізнюється на двадцять хвилин через несправність світлофора."},
    {"uk", "Не вдалося зберегти файл, тому що диск заповнений. Звільніть місце та спробуйте ще "
           "раз."},
    {"id", "Besok pagi saya akan pergi ke pasar untuk membeli buah dan sayuran segar. Kalau "
           "kamu mau, kita bisa makan siang bersama setelah itu."},
    {"id", "Kereta ke Jakarta terlambat dua puluh menit karena gangguan sinyal."},
    {"id", "File tidak dapat disimpan karena disk penuh. Kosongkan sebagian ruang lalu coba "
           "lagi."},
    {"sv", "I morgon bitti ska jag gå till torget för att köpa färsk frukt och grönsaker. Om du "
           "vill kan vi äta lunch tillsammans efteråt."},
    {"sv", "Tåget till Stockholm är tjugo minuter försenat på grund av ett signalfel."},
    {"sv", "Filen kunde inte sparas eftersom disken är full. Frigör lite utrymme och försök "
           "igen."},
    {"da", "I morgen tidlig går jeg på torvet for at købe frisk frugt og grøntsager. Hvis du "
           "vil, kan vi spise frokost sammen bagefter."},
    {"da", "Toget til København er tyve minutter forsinket på grund af en signalfejl."},
    {"da", "Filen kunne ikke gemmes, fordi disken er fuld. Frigør noget plads, og prøv igen."},
    {"cs", "Zítra ráno půjdu na trh koupit čerstvé ovoce a zeleninu. Jestli chceš, můžeme pak "
           "spolu jít na oběd."},
    {"cs", "Vlak do Prahy má dvacet minut zpoždění kvůli poruše zabezpečovacího zařízení."},
    {"cs", "Soubor nelze uložit, protože disk je plný. Uvolněte trochu místa a zkuste to "
           "znovu."},
    {"el", "Αύριο το πρωί θα πάω στην αγορά να αγοράσω φρέσκα φρούτα και λαχανικά. Αν θέλεις, "
           "μπορούμε μετά να φάμε μαζί μεσημεριανό."},
    {"el", "Το τρένο για την Αθήνα έχει καθυστέρηση είκοσι λεπτών λόγω βλάβης στη "
           "σηματοδότηση."},
    {"el", "Δεν ήταν δυνατή η αποθήκευση του αρχείου επειδή ο δίσκος είναι γεμάτος. "
           "Ελευθερώστε λίγο χώρο και δοκιμάστε ξανά."},
    {"ro", "Mâine dimineață voi merge la piață să cumpăr fructe și legume proaspete. Dacă vrei, "
           "putem lua prânzul împreună după aceea."},
    {"ro", "Trenul spre București are o întârziere de douăzeci de minute din cauza unei "
           "defecțiuni la semnalizare."},
    {"ro", "Fișierul nu a putut fi salvat deoarece discul este plin. Eliberați puțin spațiu și "
           "încercați din nou."},
    {"hu", "Holnap reggel elmegyek a piacra friss gyümölcsöt és zöldséget venni. Ha akarod, "
           "utána együtt ebédelhetünk."},
    {"hu", "A budapesti vonat jelzőhiba miatt húsz percet késik."},
    {"hu", "A fájlt nem sikerült menteni, mert a lemez megtelt. Szabadítson fel egy kis helyet, "
           "és próbálja újra."},
    {"fi", "Huomenna aamulla menen torille ostamaan tuoreita hedelmiä ja vihanneksia. Jos "
           "haluat, voimme syödä lounasta yhdessä sen jälkeen."},
    {"fi", "Helsingin juna on kaksikymmentä minuuttia myöhässä opastinvian vuoksi."},
    {"fi", "Tiedostoa ei voitu tallentaa, koska levy on täynnä. Vapauta tilaa ja yritä "
           "uudelleen."},
    {"hi", "कल सुबह मैं ताज़े फल और सब्ज़ियाँ खरीदने बाज़ार जाऊँगा। अगर तुम चाहो, तो हम बाद में साथ "
           "में दोपहर का खाना खा सकते हैं।"},
    {"hi", "दिल्ली जाने वाली ट्रेन सिग्नल खराब होने के कारण बीस मिनट देर से चल रही है।"},
    {"hi", "फ़ाइल सहेजी नहीं जा सकी क्योंकि डिस्क भरी हुई है। कुछ जगह खाली करें और फिर से प्रयास "
           "करें।"},
    {"th", "พรุ่งนี้เช้าฉันจะไปตลาดเพื่อซื้อผลไม้และผักสด ถ้าคุณต้องการ "
           "เราไปกินข้าวกลางวันด้วยกันหลังจากนั้นได้"},
    {"th", "รถไฟไปกรุงเทพฯ ล่าช้ายี่สิบนาทีเนื่องจากสัญญาณขัดข้อง"},
    {"th", "ไม่สามารถบันทึกไฟล์ได้เนื่องจากดิสก์เต็ม โปรดเพิ่มพื้นที่ว่างแล้วลองอีกครั้ง"},
    {"vi", "Sáng mai tôi sẽ đi chợ để mua trái cây và rau tươi. Nếu bạn muốn, chúng ta có thể "
           "ăn trưa cùng nhau sau đó."},
    {"vi", "Chuyến tàu đi Hà Nội bị trễ hai mươi phút do sự cố tín hiệu."},
    {"vi", "Không thể lưu tệp vì ổ đĩa đã đầy. Hãy giải phóng bớt dung lượng rồi thử lại."},
};

// Scores one of the built-in tables and lists each miss as it occurs, whatever the setting for the
// evaluation sets. Taking a span lets tables of different lengths share the function; 143 hits in
// 150 samples print as 95.3%.
void reportAccuracy(const char *title, std::span<const Sample> samples)
{
    int hits = 0;
    std::printf("%s\n", title);
    for (const Sample &sample : samples) {
        const QString expected = QString::fromLatin1(sample.language);
        // The optional stays wrapped for the comparison: an empty one is unequal to any string, so
        // a text without an answer counts as a miss and is printed as "(none)".
        const std::optional<QString> found =
            LanguageRecognizer::dominantLanguage(QString::fromUtf8(sample.text));
        if (found == expected) {
            ++hits;
            continue;
        }
        std::printf("  miss: %-8s got %-8s %s\n", sample.language,
                    found ? qPrintable(*found) : "(none)", sample.text);
    }
    std::printf("  accuracy: %d/%zu = %.1f%%\n\n", hits, samples.size(),
                100.0 * hits / double(samples.size()));
}

// Mean microseconds per call, over enough calls to swamp the clock's resolution.
double microsecondsPerCall(const QString &text, int calls)
{
    // Counts the calls that gave a language, which also serves as a check on what was timed.
    int answered = 0; // used below so the calls cannot be optimised away
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        answered += LanguageRecognizer::dominantLanguage(text).has_value() ? 1 : 0;
    // The clock is read before the check below, so that a warning printed there does not enter the
    // mean.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A call without an answer may have done different work from one that found a language, so the
    // figure comes with a warning when this happens.
    if (answered != calls)
        std::printf("  (unexpected: %d of %d calls gave no language)\n", calls - answered, calls);
    // Converts to fractional microseconds before dividing, which keeps the part below one
    // microsecond: 5 ms over 20,000 calls gives 0.25.
    return std::chrono::duration<double, std::micro>(elapsed).count() / calls;
}

// Strings together the long samples of one language, over and over, until the text has the wanted
// length. The language must occur in kLong, since only a matching sample lengthens the text and so
// ends the loop.
QString repeatedTo(int length, const char *language)
{
    QString text;
    while (text.size() < length) {
        for (const Sample &sample : kLong) {
            // The length is tested here as well as in the outer loop, so no further sentence is
            // added once the text is long enough, even halfway through the table.
            if (qstrcmp(sample.language, language) == 0 && text.size() < length)
                text += QString::fromUtf8(sample.text) + u' ';
        }
    }
    // The last sentence usually overshoots, so the text is cut to exactly the length asked for, in
    // UTF-16 units, possibly in the middle of a word. Texts of different languages are then
    // equally long and their times can be compared.
    return text.left(length);
}

// Resident memory of this process in MiB, from /proc.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // A failed read gives 0, the same as a status text without the line looked for below.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Files under /proc report a size of 0, so the text is read in one go and split afterwards
    // instead of being looped over with atEnd().
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel writes the value in kB after padding. From "VmRSS:   123456 kB", mid(6) drops
        // the label, trimming drops the padding, and the first field, 123456, becomes 120.6 MiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Resident KiB of the mapped word sets, from /proc/self/smaps.
double wordSetsResidentMiB()
{
    // The file is a series of blocks, one per mapping: a header line with the address range and
    // the path, then lines of figures. The loop remembers whether the latest header named a word
    // set and adds up the Rss lines that follow such a header.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    bool inWordSet = false;
    // Summed in the kernel's unit over all matching mappings and converted once, on return.
    double kib = 0;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        // Tells a header from a figure line. A header has a hyphen in its address range and at
        // least five fields, as in "7f00-7f10 r--p 00000000 08:01 42 /x/it.words". The field count
        // alone would not do, because the padding of a figure line also splits into many empty
        // fields. Headers of other mappings must pass too, since they are what turns the flag off
        // again.
        if (!line.isEmpty() && !line.endsWith(':') && line.contains('-') &&
            !line.startsWith("Rss") && line.split(' ').size() > 4)
            inWordSet = line.endsWith(".words");
        else if (inWordSet && line.startsWith("Rss:"))
            kib += line.mid(4).trimmed().split(' ').value(0).toDouble();
    }
    return kib / 1024.0;
}

// A row of an evaluation file. Unlike Sample it owns its strings, because the line they are cut
// from is gone after each step of the reading loop.
struct Labelled
{
    QString language;
    QString text;
};

// Reads rows of the form language, tab, text, in file order. A file that cannot be opened is named
// on the output and gives an empty set.
std::vector<Labelled> readSet(const QString &path)
{
    std::vector<Labelled> set;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("cannot read %s\n", qPrintable(path));
        return set;
    }
    while (!file.atEnd()) {
        // Drops the newline that readLine() keeps. One character goes from every line, so the last
        // line of the file must end in a newline too. Spaces at either end of the text are kept
        // and reach the recognizer.
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        const qsizetype tab = line.indexOf(u'\t');
        // Splits at the first tab: in "it\tciao" it is at 2, which gives "it" and "ciao". Later
        // tabs stay in the text. Lines without a tab, or with nothing before it, are skipped.
        if (tab > 0)
            set.push_back({line.left(tab), line.mid(tab + 1)});
    }
    return set;
}

// Hits are counted within the total, so hits never exceed it. The zero defaults matter: a language
// seen for the first time, or absent from a set, starts as 0 of 0.
struct Score
{
    int hits = 0;
    int total = 0;
};

// Per-language accuracy; for Italian also how often others are taken for it. Returns the
// overall accuracy in percent.
double reportSet(const char *title, const std::vector<Labelled> &set, bool verbose)
{
    // A sorted map, so the languages are printed in the same order in each run and two outputs can
    // be compared line by line.
    QMap<QString, Score> perLanguage;
    // Counts the misses by direction, under keys such as "da -> sv"; the opposite mistake, "sv ->
    // da", has its own count.
    QMap<QString, int> confusions;
    int takenForItalian = 0;
    int others = 0;
    int hits = 0;
    // Times the loop as a whole, the counting included. With verbose set, the printing of misses
    // falls inside it as well, so times should be compared between runs with the same setting.
    QElapsedTimer timer;
    timer.start();
    for (const Labelled &sample : set) {
        // No answer becomes "-", which matches no language. It is therefore a miss, appears among
        // the confusions as "it -> -", and is not held against Italian.
        const QString found = LanguageRecognizer::dominantLanguage(sample.text).value_or("-");
        // operator[] inserts a zero score at the first text of a language. The reference stays
        // usable through this pass, as nothing else is inserted into the map before the next one.
        Score &score = perLanguage[sample.language];
        ++score.total;
        // The opposite kind of error is counted over the other languages alone. A recognizer that
        // answered Italian to everything would score perfectly on the Italian texts, and only this
        // figure would show it.
        if (sample.language != "it") {
            ++others;
            if (found == "it")
                ++takenForItalian;
        }
        // A hit ends the pass here; everything below it in the loop deals with misses.
        if (found == sample.language) {
            ++score.hits;
            ++hits;
            continue;
        }
        ++confusions[sample.language + " -> " + found];
        // The confusion is counted whether or not the miss is printed, so verbose changes the
        // listing and not the scores. Only the first 100 units of a text are shown, to keep each
        // miss short.
        if (verbose)
            std::printf("  miss: %-8s got %-8s %s\n", qPrintable(sample.language),
                        qPrintable(found), qPrintable(sample.text.left(100)));
    }
    // Read before the summary is printed. Milliseconds times 1000 over the number of texts gives
    // microseconds per text: 5 ms for 1,000 texts is 5.0 us.
    const double elapsedMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%s: %d/%zu = %.1f%% (%.1f us per text)\n ", title, hits, set.size(),
                100.0 * hits / double(set.size()), 1000.0 * elapsedMs / double(set.size()));
    int column = 0;
    for (auto it = perLanguage.cbegin(); it != perLanguage.cend(); ++it) {
        std::printf(" %s %d/%d", qPrintable(it.key()), it->hits, it->total);
        // Starts a new row after every ninth language; the space printed after the break keeps the
        // rows aligned with the first.
        if (++column % 9 == 0)
            std::printf("\n ");
    }
    // value() gives 0 of 0 when the set has no Italian texts, and does not add an entry as
    // operator[] would.
    const Score italian = perLanguage.value(QStringLiteral("it"));
    // The rate is taken over the non-Italian texts: 3 of 1,500 taken for Italian is 2.0 per 1,000.
    // The divisor is at least 1, so a set of Italian texts alone prints 0.0 instead of dividing by
    // zero.
    std::printf("\n  Italian recognised as Italian: %d of %d; others taken for Italian: %d of %d "
                "(%.1f per 1,000)\n  most frequent confusions:",
                italian.hits, italian.total, takenForItalian, others,
                1000.0 * takenForItalian / std::max(1, others));
    // The count comes first in the pair because pairs are compared by their first member; the name
    // decides only between equal counts.
    std::vector<std::pair<int, QString>> sorted;
    for (auto it = confusions.cbegin(); it != confusions.cend(); ++it)
        sorted.emplace_back(it.value(), it.key());
    // Sorting through reverse iterators leaves the largest count at the front.
    std::sort(sorted.rbegin(), sorted.rend());
    // At most sixteen confusions are printed, four to a row: indexes 0, 4, 8 and 12 open a new
    // row, and the others follow a comma.
    for (size_t i = 0; i < std::min<size_t>(sorted.size(), 16); ++i)
        std::printf("%s %s (%d)", i % 4 == 0 ? "\n   " : ",", qPrintable(sorted[i].second),
                    sorted[i].first);
    std::printf("\n\n");
    return 100.0 * hits / double(set.size());
}

} // namespace

int main(int argc, char **argv)
{
    // An argument replaces the folder fixed at build time. It must have the same layout: short.tsv
    // and long.tsv, with the UI sets in a subfolder named ui.
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VEL_LANGUAGE_SET_DIR);
    // Only the presence of the variable counts, so setting it to 0 or to nothing also turns the
    // listing on.
    const bool verbose = qEnvironmentVariableIsSet("BENCH_LANGUAGE_MISSES");
    // The model (loaded on a worker at start-up) and the dictionaries (loaded when a short
    // text first needs them) are timed apart from the accuracy runs, which use both.
    double before = residentMiB();
    QElapsedTimer first;
    first.start();
    // Called before anything else uses the recognizer, so that loading the model is measured here
    // and not inside the first recognition.
    LanguageRecognizer::prepare();
    std::printf("Loading (LanguageRecognizer::prepare): %.1f ms, %+.0f MiB resident\n",
                double(first.nsecsElapsed()) / 1e6, residentMiB() - before);
    // Taken again, so that the growth printed next belongs to the dictionaries and leaves out what
    // the model already added.
    before = residentMiB();
    first.restart();
    // Called for its effect alone: the first use loads the dictionaries. Without it their loading
    // would fall into the first short text that needs them and distort the times below.
    SpellingDictionaries::shared();
    std::printf("Loading the spelling dictionaries: %.1f ms, %+.0f MiB resident\n",
                double(first.nsecsElapsed()) / 1e6, residentMiB() - before);
    first.restart();
    // The answer is dropped, as only the time counts. With the model and dictionaries already
    // requested, this shows what is still left for a first call to pay.
    LanguageRecognizer::dominantLanguage(QStringLiteral("primo testo"));
    std::printf("First call after it: %.2f ms\n\n", double(first.nsecsElapsed()) / 1e6);

    // From here on the sets are scored with the loading behind them, so the time per text stands
    // for recognition rather than start-up.
    reportSet("Evaluation set, short (1-5 words)", readSet(folder + "/short.tsv"), verbose);
    reportSet("Evaluation set, long (one to three sentences)", readSet(folder + "/long.tsv"),
              verbose);
    // The UI-string sets, per failure class; misses are listed only for the "dev" halves, the
    // "held" halves are only scored.
    const QDir ui(folder + QStringLiteral("/ui"));
    // Every .tsv file in the folder is picked up, so a new set needs no change here. Sorting by
    // name keeps the order of the report fixed.
    for (const QString &name : ui.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name)) {
        // Held in a variable because reportSet() takes a plain pointer, which must stay valid for
        // the whole call. chopped(4) removes the extension: "menu.dev.tsv" is titled "menu.dev".
        const QByteArray title = ("UI strings, " + name.chopped(4)).toUtf8();
        // Keeps the texts missed in a held set off the output even when misses are asked for, so
        // changes to the recognizer are not fitted to them. Its scores and confusion counts are
        // still printed.
        reportSet(title.constData(), readSet(ui.filePath(name)),
                  verbose && !name.contains(QStringLiteral(".held")));
    }
    // The word sets are mapped: what counts is how much of them the lookups made resident.
    std::printf("Resident after both sets: %.0f MiB, of which the word sets %.1f MiB\n\n",
                residentMiB(), wordSetsResidentMiB());

    // These tables come after the memory report, so the pages their lookups touch are not part of
    // the figures above.
    reportAccuracy("Greetings and everyday words (1-3 words)", kShort);
    reportAccuracy("Everyday sentences", kLong);

    std::printf("Time per call\n");
    // One language each for the Latin, Japanese and Cyrillic scripts, all cut to the same length,
    // so a difference in time comes from the text and not from its size.
    for (const char *language : {"it", "ja", "ru"}) {
        const QString text = repeatedTo(2000, language);
        std::printf("  %lld-character %s text: %.1f us\n", static_cast<long long>(text.size()),
                    language, microsecondsPerCall(text, 2000));
    }
    // A single word takes ten times as many calls as the long texts, so that the total stays well
    // above the clock's resolution even when one call is very short.
    std::printf("  single word: %.1f us\n", microsecondsPerCall(QStringLiteral("grazie"), 20000));
    // A second text in Latin script, of the same length and with the same number of calls as the
    // Italian one, so the two figures can be compared directly.
    const QString latin = repeatedTo(2000, "da");
    std::printf("  %lld-character da text: %.1f us\n", static_cast<long long>(latin.size()),
                microsecondsPerCall(latin, 2000));
    return 0;
}
