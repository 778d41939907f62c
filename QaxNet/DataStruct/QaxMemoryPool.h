/*
 * Hands out blocks from the first available page and makes a page only when none is available.
 * Each block carries a pointer to its page, so Release finds the owner without a search and moves
 * the page between the two rings as it stops being full. MemoryPoolBase does this without locking,
 * and MemoryTSFPool wraps it in one mutex. Only AllocateObj and ReleaseObj run constructors and
 * destructors; the plain calls deal in raw storage.
 */
#pragma once
// QaxDS::MemoryPool / MemoryTSFPool: fixed-size blocks carved from pages.
// A page lives in the ring of available pages (at least one free block) or
// in the ring of full pages. Every page, block array and free stack comes
// from the engine's memory hooks.
#include <new>
#include <utility>

#include "QaxLock.h"
#include "QaxMem.h"

namespace QaxDS {

template <class T, unsigned FreePageLimit>
class MemoryPoolBase {
public:
    MemoryPoolBase() : m_pAvailable(nullptr), m_pFull(nullptr), m_nAvailable(0), m_nFull(0), m_nPageSize(16384) {}
    ~MemoryPoolBase() { Clear(); }
    MemoryPoolBase(const MemoryPoolBase&) = delete;
    MemoryPoolBase& operator=(const MemoryPoolBase&) = delete;

    // Uninitialised storage for one T, or null when memory cannot be had.
    T* Allocate()
    {
        if (m_nAvailable == 0) {
            Page* p = NewPage();
            if (!p)
                return nullptr;
            RingAppend(m_pAvailable, p);
            m_nAvailable = 1;
        }
        Page* page = m_pAvailable;
        // The free stack is last in, first out, so the block released most recently from this page
        // is reused first.
        Block* b = page->freeStack[--page->freeDepth];
        if (page->freeDepth == 0) {
            RingRemove(m_pAvailable, page);
            --m_nAvailable;
            RingAppend(m_pFull, page);
            ++m_nFull;
        }
        return reinterpret_cast<T*>(b->data);
    }

    void Release(T* item)
    {
        if (!item)
            return;
        // data is the first member of Block, so the item's address is also the block's. An item
        // from elsewhere would yield a wild page pointer.
        Block* b = reinterpret_cast<Block*>(item);
        Page* page = b->page;
        // Must be read before the push below, which makes the depth non-zero.
        bool wasFull = page->freeDepth == 0;
        page->freeStack[page->freeDepth++] = b;
        if (wasFull) {
            RingRemove(m_pFull, page);
            --m_nFull;
            RingAppend(m_pAvailable, page);
            ++m_nAvailable;
        } else if (page->freeDepth == page->blockCount && m_nAvailable >= FreePageLimit) {
            // The limit counts this page too. With a limit of 4, a page that empties as one of 3
            // available stays for reuse; as one of 4 it is freed.
            RingRemove(m_pAvailable, page);
            --m_nAvailable;
            FreePage(page);
        }
    }

    // Frees full pages as well, so blocks still in use become invalid, and no destructor runs for
    // the objects in them.
    void Clear()
    {
        while (m_pAvailable) {
            Page* p = m_pAvailable;
            RingRemove(m_pAvailable, p);
            FreePage(p);
        }
        while (m_pFull) {
            Page* p = m_pFull;
            RingRemove(m_pFull, p);
            FreePage(p);
        }
        m_nAvailable = 0;
        m_nFull = 0;
    }

    // Affects only pages made later. Existing pages keep their own blockCount, which Release
    // compares against.
    void SetPageSize(unsigned bytes) { m_nPageSize = bytes; }
    unsigned AvailablePages() const { return m_nAvailable; }
    unsigned FullPages() const { return m_nFull; }
    unsigned BlocksPerPage() const
    {
        // A 56-byte T with 8-byte pointers gives 16384 / 64 = 256 blocks. A T larger than the page
        // size still gets one block per page.
        unsigned n = m_nPageSize / (unsigned)(sizeof(T) + sizeof(void*));
        return n ? n : 1;
    }

private:
    struct Page;
    struct Block {
        alignas(T) unsigned char data[sizeof(T)];
        Page* page;
    };
    struct Page {
        Block* blocks;
        Block** freeStack;
        unsigned freeDepth;
        unsigned blockCount;
        Page* next;
        Page* prev;
    };

    Page* NewPage()
    {
        unsigned n = BlocksPerPage();
        Page* p = static_cast<Page*>(QaxMalloc_Ex(sizeof(Page)));
        if (!p)
            return nullptr;
        p->blocks = static_cast<Block*>(QaxMalloc_Ex(sizeof(Block) * n));
        p->freeStack = static_cast<Block**>(QaxMalloc_Ex(sizeof(Block*) * n));
        // Either array may have failed alone, so whichever was obtained is given back along with
        // the page header.
        if (!p->blocks || !p->freeStack) {
            if (p->blocks)
                QaxFree_Ex(p->blocks);
            if (p->freeStack)
                QaxFree_Ex(p->freeStack);
            QaxFree_Ex(p);
            return nullptr;
        }
        p->blockCount = n;
        p->freeDepth = 0;
        // Pushed in reverse so the first allocation takes the first block.
        for (unsigned i = n; i > 0; --i) {
            p->blocks[i - 1].page = p;
            p->freeStack[p->freeDepth++] = &p->blocks[i - 1];
        }
        p->next = p->prev = p;
        return p;
    }

    static void FreePage(Page* p)
    {
        QaxFree_Ex(p->freeStack);
        QaxFree_Ex(p->blocks);
        QaxFree_Ex(p);
    }

    static void RingAppend(Page*& first, Page* p)
    {
        if (!first) {
            first = p;
            p->next = p->prev = p;
            return;
        }
        // The ring is circular, so the last page is first->prev and appending needs no walk.
        Page* last = first->prev;
        last->next = p;
        p->prev = last;
        p->next = first;
        first->prev = p;
    }

    static void RingRemove(Page*& first, Page* p)
    {
        if (p->next == p) {
            first = nullptr;
        } else {
            p->prev->next = p->next;
            p->next->prev = p->prev;
            if (first == p)
                first = p->next;
        }
        // Leaves the page linked to itself, a ring of one, with no pointers into the ring it left.
        p->next = p->prev = p;
    }

    Page* m_pAvailable;
    Page* m_pFull;
    unsigned m_nAvailable;
    unsigned m_nFull;
    unsigned m_nPageSize;
};

// Single-threaded pool: a fully free page goes back once 4 pages are available.
template <class T>
class MemoryPool : public MemoryPoolBase<T, 4> {};

// Thread-safe pool: every operation holds the pool's lock; a fully free page
// goes back once 3 pages are available.
template <class T>
class MemoryTSFPool {
public:
    T* Allocate()
    {
        CQaxAutoLock l(m_lock);
        return m_pool.Allocate();
    }

    template <class... A>
    T* AllocateObj(A&&... args)
    {
        // The lock covers only taking the block; the constructor runs after it is let go, so it
        // may use this pool itself.
        T* p = Allocate();
        return p ? new (p) T(std::forward<A>(args)...) : nullptr;
    }

    void Release(T* item)
    {
        CQaxAutoLock l(m_lock);
        m_pool.Release(item);
    }

    // Destroys the object, then returns its block.
    void ReleaseObj(T* item)
    {
        if (!item)
            return;
        // The destructor must finish before the block is released, since another thread may be
        // given that block at once.
        item->~T();
        Release(item);
    }

    void Clear()
    {
        CQaxAutoLock l(m_lock);
        m_pool.Clear();
    }

    void SetPageSize(unsigned bytes)
    {
        CQaxAutoLock l(m_lock);
        m_pool.SetPageSize(bytes);
    }

    unsigned AvailablePages()
    {
        CQaxAutoLock l(m_lock);
        return m_pool.AvailablePages();
    }
    unsigned FullPages()
    {
        CQaxAutoLock l(m_lock);
        return m_pool.FullPages();
    }
    unsigned BlocksPerPage()
    {
        CQaxAutoLock l(m_lock);
        return m_pool.BlocksPerPage();
    }

private:
    SimpleMutex m_lock;
    MemoryPoolBase<T, 3> m_pool;
};

} // namespace QaxDS
