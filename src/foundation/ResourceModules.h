// The resource data modules: the text catalogues of one language as a data module of
// sectioned string stores named "<module>_<language>" (such as "MainDataResource_EN"),
// read from the embedded text files "<module>_<language>.txt". The caller owns the
// module and keeps it alive while its stores are registered with the text resource
// manager (normally for the whole run).
#pragma once

#include "StoreModule.h"

#include <QString>

#include <memory>

namespace kelvane {

// The embedded folder of the catalogue files.
inline const QString kResourceTextFolder = QStringLiteral(":/text");

// A data module named `moduleName` holding one store per file "*_<language>.txt" of
// `folder` (files of other languages are left out), in file-name order. Raises
// EFileError naming the file when one cannot be read.
std::unique_ptr<TStoreModule> CreateResourceDataModule(const QString& moduleName,
                                                       const QString& language,
                                                       const QString& folder);

// The English catalogues from the embedded folder ":/text" ("ResourceENDataModule").
std::unique_ptr<TStoreModule> CreateResourceENDataModule();

} // namespace kelvane
