// The layout builder on arbitrary XML: building, laying out (left to right, then mirrored) and
// searching the tree must end in a tree or a reported failure. A small archive with
// self-including and fragment files is in place, so includes are exercised too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ZipWriter.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CDialogBuilder.h"
#include "platform/ui/CPaintManagerUI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const auto zip = platform::BuildZip(
            {{"self.xml", "<Include source=\"self.xml\" count=\"3\"/>"},
             {"font.xml",
              "<Global><Font id=\"1\" name=\"a\" size=\"-5\"/><Default name=\"Label\" "
              "value=\"height=&quot;9999999999&quot; padding=&quot;-1,-2&quot;\"/></Global>"},
             {"page.xml",
              "<VerticalLayout><Label name=\"x\" float=\"true\" pos=\"5,5,-10,-10\"/>"
              "</VerticalLayout>"}});
        return zip && ui::CPaintManagerUI::SetResourceZip(zip->data(), zip->size());
    }();
    (void)ready;
    ui::CPaintManagerUI manager;
    ui::CDialogBuilder builder;
    ui::CControlUI* root = builder.CreateFromText(
        std::string_view(reinterpret_cast<const char*>(data), size), nullptr, &manager);
    if (root == nullptr) {
        return 0;
    }
    manager.AttachDialog(root);  // the manager owns the tree and gives it its direction
    for (const bool rtl : {false, true}) {
        manager.SetLayoutRTL(rtl);
        root->SetPos(ui::RECT{0, 0, 650, 560});
        root->FindControlAt(ui::POINT{100, 100});
    }
    if (auto* container = static_cast<ui::CContainerUI*>(root->GetInterface(L"Container"))) {
        container->FindSubControl(L"x");
    }
    return 0;
}
