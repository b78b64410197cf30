// SPDX-License-Identifier: GPL-3.0-or-later
// A picture file from a peer: the bounded loader takes any bytes, and what it loads keeps within
// its limits on a side; libFuzzer's memory limit shows an allocation past the loader's own.
#include "FuzzInput.h"

#include <ScribblePictures.h>

#include <QBuffer>
#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = fuzz::bytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QString error;
    const QImage picture = ScribblePictures::readPicture(buffer, &error);
    if (picture.isNull()) {
        fuzz::check(!error.isEmpty(), "a refused picture says why");
        return 0;
    }
    fuzz::check(picture.width() <= ScribblePictures::MaxPictureSide &&
                    picture.height() <= ScribblePictures::MaxPictureSide,
                "a loaded picture keeps within the side limit");
    fuzz::check(picture.sizeInBytes() <= qsizetype(ScribblePictures::MaxPictureMegabytes) * 1024 * 1024,
                "a loaded picture keeps within the allocation limit");
    return 0;
}
