// The document walk of the HTML filters over a small document model: framesets are rewritten
// only through their frames, inline frames first and then the page, small or unreachable
// documents never.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness/TestEnvironment.h"
#include "platform/browser/HtmlInterfaces.h"
#include "platform/com/ComObject.h"
#include "toolbar/pagetools/HtmlFilterPage.h"

namespace kavo::pagetools {
namespace {

using namespace kavo::browser;
using com::ComPtr;
using com::E_NOTIMPL;
using com::S_OK;

// IDispatch of a model object: no late binding needed here.
template <typename I>
class Fake : public com::ComObject<I> {
  public:
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID, com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&, Variant*,
                   com::ExcepInfo*, std::uint32_t*) override {
        return E_NOTIMPL;
    }
};

class Body final : public Fake<IHTMLElement> {
  public:
    explicit Body(std::u16string html) : html_(std::move(html)) {}
    const std::u16string& Html() const { return html_; }
    int Writes() const { return writes_; }

    HRESULT get_innerHTML(Bstr* html) override {
        *html = Bstr(html_);
        return S_OK;
    }
    HRESULT put_innerHTML(Bstr html) override {
        html_ = html.Value();
        ++writes_;
        return S_OK;
    }
    HRESULT get_tagName(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_parentElement(IHTMLElement**) override { return E_NOTIMPL; }
    HRESULT get_id(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_outerHTML(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_innerText(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_offsetLeft(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_offsetTop(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_offsetWidth(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_offsetHeight(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_document(com::IDispatch**) override { return E_NOTIMPL; }
    HRESULT getAttribute(Bstr, std::int32_t, Variant*) override { return E_NOTIMPL; }

  private:
    std::u16string html_;
    int writes_ = 0;
};

// The "all" collection of a document, or the result of tags(): only lengths matter.
class Elements final : public Fake<IHTMLElementCollection> {
  public:
    Elements(int length, std::map<std::u16string, int> tags)
        : length_(length), tags_(std::move(tags)) {}
    HRESULT get_length(std::int32_t* length) override {
        *length = length_;
        return S_OK;
    }
    HRESULT item(Variant, Variant, com::IDispatch**) override { return E_NOTIMPL; }
    HRESULT tags(Variant tagName, com::IDispatch** collection) override {
        const auto it = tags_.find(tagName.BstrValue().Value());
        ComPtr<Elements> found = com::MakeComObject<Elements>(it == tags_.end() ? 0 : it->second,
                                                              std::map<std::u16string, int>{});
        *collection = found.Get();
        found->AddRef();
        return S_OK;
    }

  private:
    int length_;
    std::map<std::u16string, int> tags_;
};

class Document;

class Frames final : public Fake<IHTMLWindow2> {
  public:
    // A window of one document, or the frames collection of several; a null document stands
    // for a frame of another origin.
    explicit Frames(std::vector<ComPtr<Document>> documents) : documents_(std::move(documents)) {}

    HRESULT get_length(std::int32_t* length) override {
        *length = static_cast<std::int32_t>(documents_.size());
        return S_OK;
    }
    HRESULT item(const Variant* index, Variant* window) override;
    HRESULT get_document(IHTMLDocument2** document) override;
    HRESULT get_frames(IHTMLFramesCollection2**) override { return E_NOTIMPL; }
    HRESULT get_name(Bstr*) override { return E_NOTIMPL; }
    HRESULT put_onunload(Variant) override { return E_NOTIMPL; }

  private:
    std::vector<ComPtr<Document>> documents_;
};

class Document final : public Fake<IHTMLDocument2> {
  public:
    Document(int elements, std::map<std::u16string, int> tags, ComPtr<Body> body,
             std::vector<ComPtr<Document>> frames = {})
        : elements_(elements),
          tags_(std::move(tags)),
          body_(std::move(body)),
          frames_(std::move(frames)) {}

    HRESULT get_all(IHTMLElementCollection** all) override {
        auto elements = com::MakeComObject<Elements>(elements_, tags_);
        *all = elements.Get();
        elements->AddRef();
        return S_OK;
    }
    HRESULT get_body(IHTMLElement** body) override {
        *body = body_.Get();
        if (body_) {
            body_->AddRef();
        }
        return S_OK;
    }
    HRESULT get_frames(IHTMLFramesCollection2** frames) override {
        auto collection = com::MakeComObject<Frames>(frames_);
        *frames = collection.Get();
        collection->AddRef();
        return S_OK;
    }
    HRESULT get_links(IHTMLElementCollection**) override { return E_NOTIMPL; }
    HRESULT get_selection(IHTMLSelectionObject**) override { return E_NOTIMPL; }
    HRESULT get_parentWindow(IHTMLWindow2**) override { return E_NOTIMPL; }
    HRESULT get_URL(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_title(Bstr*) override { return E_NOTIMPL; }
    HRESULT put_onmousedown(Variant) override { return E_NOTIMPL; }

  private:
    int elements_;
    std::map<std::u16string, int> tags_;
    ComPtr<Body> body_;
    std::vector<ComPtr<Document>> frames_;
};

HRESULT Frames::item(const Variant* index, Variant* window) {
    const int i = index->IntValue();
    if (i < 0 || i >= static_cast<int>(documents_.size())) {
        return com::E_INVALIDARG;
    }
    auto frame = com::MakeComObject<Frames>(std::vector<ComPtr<Document>>{documents_[i]});
    *window = Variant(static_cast<com::IDispatch*>(frame.Get()));
    return S_OK;
}

HRESULT Frames::get_document(IHTMLDocument2** document) {
    *document = documents_.empty() ? nullptr : documents_.front().Get();
    if (*document) {
        (*document)->AddRef();
    }
    return S_OK;
}

const std::u16string kPage = u"<p>a<IMG src=1>b</p>";
const std::u16string kFiltered = u"<p>ab</p>";

class HtmlFilterPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto file = test::MakeTempDir("page") / "HtmlFilter.ini";
        test::WriteFile(file, "[Filter1]\nPattern=<img[^>]*>\n");
        filters_.Load(file);
    }
    static ComPtr<Body> NewBody(std::u16string html = kPage) {
        return com::MakeComObject<Body>(std::move(html));
    }
    static ComPtr<Document> Page(ComPtr<Body> body, int elements = 6,
                                 std::map<std::u16string, int> tags = {},
                                 std::vector<ComPtr<Document>> frames = {}) {
        return com::MakeComObject<Document>(elements, std::move(tags), std::move(body),
                                            std::move(frames));
    }
    HtmlFilterList filters_{regexp::CreateRegExp()};
};

TEST_F(HtmlFilterPageTest, OnlyDocumentsWithMoreThanFiveElementsAreRewritten) {
    auto small = NewBody();
    auto large = NewBody();
    auto empty = NewBody(u"");
    FilterPage(Page(small, 5).Get(), filters_);
    FilterPage(Page(large, 6).Get(), filters_);
    FilterPage(Page(empty, 50).Get(), filters_);
    FilterPage(Page(nullptr, 50).Get(), filters_);
    FilterPage(nullptr, filters_);
    EXPECT_EQ(small->Writes(), 0);
    EXPECT_EQ(large->Html(), kFiltered);
    EXPECT_EQ(empty->Writes(), 0);
}

TEST_F(HtmlFilterPageTest, AFramesetIsRewrittenOnlyThroughItsFramesAtEveryDepth) {
    auto outer = NewBody();
    auto first = NewBody();
    auto nested = NewBody();
    auto inner = Page(nested, 8);
    auto middle = NewBody();
    auto framesetInFrame = Page(middle, 8, {{u"FRAMESET", 1}}, {inner});
    auto top = Page(outer, 20, {{u"FRAMESET", 1}, {u"IFRAME", 1}},
                    {Page(first), nullptr, framesetInFrame});
    FilterPage(top.Get(), filters_);
    EXPECT_EQ(outer->Writes(), 0);
    EXPECT_EQ(middle->Writes(), 0);
    EXPECT_EQ(first->Html(), kFiltered);
    EXPECT_EQ(nested->Html(), kFiltered);
}

TEST_F(HtmlFilterPageTest, InlineFramesAreRewrittenAndThenThePageItself) {
    auto outer = NewBody();
    auto framed = NewBody();
    FilterPage(Page(outer, 9, {{u"IFRAME", 2}}, {Page(framed), nullptr}).Get(), filters_);
    EXPECT_EQ(outer->Html(), kFiltered);
    EXPECT_EQ(framed->Html(), kFiltered);
}

TEST_F(HtmlFilterPageTest, WithEveryFilterOffTheBodyIsWrittenBackUnchanged) {
    ASSERT_TRUE(filters_.ToggleByCommand(kFirstFilterCommand));
    auto body = NewBody();
    FilterPage(Page(body).Get(), filters_);
    // Written back (once), and unchanged.
    EXPECT_EQ(body->Writes(), 1);
    EXPECT_EQ(body->Html(), kPage);
}

}  // namespace
}  // namespace kavo::pagetools
