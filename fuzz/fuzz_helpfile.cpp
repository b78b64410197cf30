// SPDX-License-Identifier: GPL-3.0-or-later
// The help file: any text parses, and a topic's text is never markup in what the viewer shows.
#include "FuzzInput.h"

#include <HelpFile.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HelpFile file =
        HelpFile::parse(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const HelpTopic& topic : file.topics()) {
        const QString html = HelpFile::toHtml(topic);
        // The text's own angle brackets come out escaped: no tag of the text survives.
        fuzz::check(!topic.body.contains(QLatin1Char('<')) || html.contains(QLatin1String("&lt;")),
                    "text is escaped");
        HelpFile::toPlainText(topic);
        file.topicForContext(topic.context);
        for (const QString& k : topic.keywords)
            fuzz::check(file.topicForKeyword(k) >= 0, "every keyword finds a topic");
    }
    file.index();
    return 0;
}
