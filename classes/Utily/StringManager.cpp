/*
 * Keeps the current language as an index and turns it into the name of the string table for each
 * lookup. The index is read from the user defaults at construction, and setLanguage changes it,
 * saves it and tells the observers. It is atomic, so lookups may run while another thread switches
 * the language.
 */
#include "StringManager.h"

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

namespace {
// The table of language 0; the others are named by their language entry.
constexpr const char* kChineseTable = "zh-CN";
} // namespace

StringManager& StringManager::sharedLanguageManager()
{
    static StringManager* m = new StringManager();
    return *m;
}

StringManager::StringManager() : m_supportedLanguageArray{"简体中文", "English"}
{
    int64_t saved = fnd::UserDefaults::standard().integer(kLanguageIndexKey);
    // The saved number has 64 bits. Comparing it with its int form refuses values that only look
    // valid once cut: 4294967297 would become 1.
    m_currentLanguage = isLanguage((int)saved) && saved == (int)saved ? (int)saved : 0;
}

std::string StringManager::tableFor(int index) const
{
    if (index == 0 || !isLanguage(index))
        return kChineseTable;
    // The language's display name is also its table's name, so renaming an entry needs a matching
    // resource: index 1 reads "English".
    return m_supportedLanguageArray[(size_t)index];
}

std::string StringManager::stringWithLanguageKey(const std::string& key) const
{
    return fnd::Bundle::main().localizedString(key, "", tableFor(getCurrentLanguage()));
}

std::string StringManager::stringWithLanguageKey(const std::string& key, int language) const
{
    int table = getCurrentLanguage() == 0 ? 0 : language;
    return fnd::Bundle::main().localizedString(key, "", tableFor(table));
}

bool StringManager::setLanguage(int index)
{
    if (!isLanguage(index))
        return false;
    // The exchange returns the old index in one step, so of two threads setting the same new
    // language only one sees a change and posts. The index is stored and saved before the post, so
    // observers already read the new texts.
    int before = m_currentLanguage.exchange(index);
    fnd::UserDefaults::standard().setInteger(kLanguageIndexKey, index);
    if (before != index)
        fnd::NotificationCenter::defaultCenter().post(kLanguageDidChangeNotification);
    return true;
}

void StringManager::setLanguageBySystem()
{
    std::string first = fnd::UserDefaults::standard().array(fnd::kPreferredLanguagesKey)[0].asText();
    setLanguage(first == "zh-Hans" || first == "zh-Hant" ? 0 : 1);
}

bool StringManager::setCurrentLanguage(int index)
{
    if (!isLanguage(index))
        return false;
    m_currentLanguage = index;
    return true;
}
