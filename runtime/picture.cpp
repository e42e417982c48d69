// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/runtime.h"

#include "imaging/picture.h"
#include "asruntimeerror.h"

namespace runtime {

// An empty file name gives a default StdPicture without calling the loader, and Width and Height
// answer 0 while a picture has no data behind it.
StdPicture LoadPicture(const String& fileName)
{
    if (fileName.empty())
        return {};
    return detail::asRuntimeError([&] { return StdPicture(imaging::loadPicture(fileName)); }, detail::About::Picture,
                                  fileName);
}

int StdPicture::Width() const { return d_ ? d_->size().width() : 0; }
int StdPicture::Height() const { return d_ ? d_->size().height() : 0; }

}
