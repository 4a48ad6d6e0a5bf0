// The README window shows the project's README and its Russian counterpart rendered from
// Markdown: headings, tables and inline code as such, paragraphs joined across line breaks.
#include "shell/FormReadme.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

#include "ReadmeText.h"
#include "ShellTestSupport.h"

namespace {

struct tRendered {
  int Headings = 0, Tables = 0;
  bool MarkupLeft = false;  // a line still starting with "#" or holding a backtick
  QStringList Paragraphs;
};

tRendered Look(const QTextEdit* Page) {
  tRendered r;
  const QTextDocument* doc = Page->document();
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b.blockFormat().headingLevel() > 0) r.Headings++;
    if (b.text().startsWith('#') || b.text().contains('`')) r.MarkupLeft = true;
    r.Paragraphs << b.text();
  }
  for (QTextFrame* f : doc->rootFrame()->childFrames())
    if (qobject_cast<QTextTable*>(f)) r.Tables++;
  return r;
}

}  // namespace

TEST(ReadmeWindow, ShowsBothPagesRenderedFromMarkdown) {
  shelltest::App();
  TReadmeForm form;
  const tRendered en = Look(form.MemoEnglish);
  EXPECT_GE(en.Headings, 5);
  EXPECT_GE(en.Tables, 2);  // the monitor's commands and the layout
  EXPECT_FALSE(en.MarkupLeft);
  // The paragraph after the title, wrapped over lines in the file, is one paragraph on the page.
  const QStringList lines = QString::fromUtf8(QuorvaneReadmeText).split('\n');
  QStringList first;
  for (int i = 2; i < lines.size() && !lines[i].trimmed().isEmpty(); i++) first << lines[i].trimmed();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_TRUE(en.Paragraphs.contains(first.join(' '))) << first.join(' ').toStdString();
  const tRendered ru = Look(form.MemoRussian);
  EXPECT_GE(ru.Headings, 5);
  EXPECT_FALSE(ru.MarkupLeft);
  EXPECT_TRUE(form.MemoEnglish->isReadOnly());
  EXPECT_TRUE(form.MemoRussian->isReadOnly());
}
