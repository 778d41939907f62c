#pragma once
// The UI text table: every text the application shows is looked up by key
// in the string table of the current language (bundle resources
// "zh-CN.strings" and "English.strings").
#include <atomic>
#include <string>
#include <vector>

// Posted (no object) when the language index changes; screens re-title.
inline constexpr const char* kLanguageDidChangeNotification = "kLanguageDidChangeNotification";
// User default: the saved language index.
inline constexpr const char* kLanguageIndexKey = "kLanguageIndex";

class StringManager {
public:
    // The shared instance; created with the saved language index.
    static StringManager& sharedLanguageManager();

    // A manager as a fresh launch makes it: the languages, and the index
    // saved under "kLanguageIndex" (0 when absent or not a language).
    StringManager();

    // The text for key in the current language's table; the key itself
    // when the table (or the key) is missing.
    std::string stringWithLanguageKey(const std::string& key) const;
    // The same in the table of language, unless the current index is 0,
    // which always reads "zh-CN".
    std::string stringWithLanguageKey(const std::string& key, int language) const;

    // Sets the index, saves it under "kLanguageIndex" and, when it changed,
    // posts kLanguageDidChangeNotification. An index that names no language
    // is refused (false, nothing changes).
    bool setLanguage(int index);
    // The device's first preferred language: "zh-Hans" or "zh-Hant" select
    // 0, anything else 1.
    void setLanguageBySystem();

    int getCurrentLanguage() const { return m_currentLanguage.load(); }
    int currentLanguage() const { return m_currentLanguage.load(); }
    // The index alone: not saved, nothing posted; refused like setLanguage.
    bool setCurrentLanguage(int index);

    // The language names by index: "简体中文", "English".
    const std::vector<std::string>& getSupportLanguage() const { return m_supportedLanguageArray; }
    const std::vector<std::string>& supportedLanguageArray() const { return m_supportedLanguageArray; }

private:
    bool isLanguage(int index) const { return index >= 0 && (size_t)index < m_supportedLanguageArray.size(); }
    std::string tableFor(int index) const;

    std::vector<std::string> m_supportedLanguageArray;
    std::atomic<int> m_currentLanguage{0};
};
