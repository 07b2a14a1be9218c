<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>EmbeddedMainWindow</name>
    <message>
        <source>Tarnix Q</source>
        <translation>Tarnix Q</translation>
    </message>
    <message>
        <source>Отличие</source>
        <translation>Difference</translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#cc0000;&quot;&gt;━━ A&lt;/span&gt;  эталон&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#0000ff;&quot;&gt;━━ B&lt;/span&gt;  проверяемая&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#cc0000;&quot;&gt;━━ A&lt;/span&gt;  reference&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#0000ff;&quot;&gt;━━ B&lt;/span&gt;  under test&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Запись плана</source>
        <translation>Write plan</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Новая точка</source>
        <translation>New point</translation>
    </message>
    <message>
        <source>Тестирование</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>Снимок</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Порог отличия</source>
        <translation>Difference threshold</translation>
    </message>
    <message>
        <source>Калибровка</source>
        <translation>Calibrate</translation>
    </message>
    <message>
        <source>Запуск</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Запустить измерители, несмотря на несовместимую прошивку</source>
        <translation>Start the measurers despite the incompatible firmware</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Измерители не подключены&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Проверьте кабели USB и питание измерителей.&lt;br/&gt;Подключение восстановится автоматически.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Measurers are not connected&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Check the USB cables and the power of the measurers.&lt;br/&gt;The connection is restored automatically.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;План тестирования не найден&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Вставьте накопитель USB.&lt;br/&gt;План хранится в папке Reference.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Test plan not found&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Insert a USB drive.&lt;br/&gt;The plan is kept in the Reference folder.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Несовместимая прошивка измерителя</source>
        <translation>Incompatible measurer firmware</translation>
    </message>
    <message>
        <source>Ток</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>250 мкА</source>
        <translation>250 µA</translation>
    </message>
    <message>
        <source>2,5 мА</source>
        <translation>2.5 mA</translation>
    </message>
    <message>
        <source>25 мА</source>
        <translation>25 mA</translation>
    </message>
    <message>
        <source>Напряжение</source>
        <translation>Voltage</translation>
    </message>
    <message>
        <source>1,2 В</source>
        <translation>1.2 V</translation>
    </message>
    <message>
        <source>3,3 В</source>
        <translation>3.3 V</translation>
    </message>
    <message>
        <source>5 В</source>
        <translation>5 V</translation>
    </message>
    <message>
        <source>12 В</source>
        <translation>12 V</translation>
    </message>
    <message>
        <source>Частота</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>1 Гц</source>
        <translation>1 Hz</translation>
    </message>
    <message>
        <source>10 Гц</source>
        <translation>10 Hz</translation>
    </message>
    <message>
        <source>100 Гц</source>
        <translation>100 Hz</translation>
    </message>
    <message>
        <source>1 кГц</source>
        <translation>1 kHz</translation>
    </message>
    <message>
        <source>10 кГц</source>
        <translation>10 kHz</translation>
    </message>
    <message>
        <source>100 кГц</source>
        <translation>100 kHz</translation>
    </message>
    <message>
        <source>Заморозить кривую A</source>
        <translation>Freeze curve A</translation>
    </message>
    <message>
        <source>Заморозить кривую B</source>
        <translation>Freeze curve B</translation>
    </message>
    <message>
        <source>Звук</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation>Save image</translation>
    </message>
    <message>
        <source>Фото платы</source>
        <translation>Board photo</translation>
    </message>
    <message>
        <source>Точка
на фото</source>
        <translation>Place
pin</translation>
    </message>
    <message>
        <source>Добавить
фото</source>
        <translation>Add
photo</translation>
    </message>
    <message>
        <source>Ещё эталон</source>
        <translation>Another reference</translation>
    </message>
    <message>
        <source>Допуск</source>
        <translation>Tolerance</translation>
    </message>
</context>
<context>
    <name>PcMainWindow</name>
    <message>
        <source>Tarnix Q</source>
        <translation>Tarnix Q</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Измерители не подключены&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Проверьте кабели USB и питание измерителей.&lt;br/&gt;Подключение восстановится автоматически.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Measurers are not connected&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Check the USB cables and the power of the measurers.&lt;br/&gt;The connection is restored automatically.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;План тестирования не найден&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Подключите накопитель с планом или откройте файл плана&lt;br/&gt;кнопкой «Открыть план…».&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Test plan not found&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Connect a drive with a plan or open a plan file&lt;br/&gt;with the “Open plan…” button.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Несовместимая прошивка измерителя</source>
        <translation>Incompatible measurer firmware</translation>
    </message>
    <message>
        <source>Отличие сигнатур</source>
        <translation>Signature difference</translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:600; color:#cc0000;&quot;&gt;━━&lt;/span&gt; Канал A — эталонная плата&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:600; color:#0000ff;&quot;&gt;━━&lt;/span&gt; Канал B — проверяемая плата&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; color:#555753;&quot;&gt;Отличие ниже порога показывается зелёным, выше — красным.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:600; color:#cc0000;&quot;&gt;━━&lt;/span&gt; Channel A — reference board&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:600; color:#0000ff;&quot;&gt;━━&lt;/span&gt; Channel B — board under test&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; color:#555753;&quot;&gt;A difference below the threshold is shown green, above it red.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Точка плана</source>
        <translation>Plan point</translation>
    </message>
    <message>
        <source>Предыдущая точка</source>
        <translation>Previous point</translation>
    </message>
    <message>
        <source>Следующая точка</source>
        <translation>Next point</translation>
    </message>
    <message>
        <source>Записать точку</source>
        <translation>Save point</translation>
    </message>
    <message>
        <source>Записать кривую канала A в показанную точку</source>
        <translation>Store the channel A curve in the point shown</translation>
    </message>
    <message>
        <source>Новая точка</source>
        <translation>New point</translation>
    </message>
    <message>
        <source>Добавить точку в конец плана</source>
        <translation>Append a point to the plan</translation>
    </message>
    <message>
        <source>Комментарий к точке:</source>
        <translation>Point comment:</translation>
    </message>
    <message>
        <source>например, R12 или вывод 3 U5</source>
        <translation>e.g. R12 or pin 3 of U5</translation>
    </message>
    <message>
        <source>Открыть план…</source>
        <translation>Open plan…</translation>
    </message>
    <message>
        <source>Сохранить как…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Тест</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Сохранить снимок</source>
        <translation>Save snapshot</translation>
    </message>
    <message>
        <source>Сохранить изображение окна</source>
        <translation>Save an image of the window</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Порог отличия (зелёный / красный):</source>
        <translation>Difference threshold (green / red):</translation>
    </message>
    <message>
        <source>Уменьшить порог на 5%</source>
        <translation>Lower the threshold by 5%</translation>
    </message>
    <message>
        <source>Увеличить порог на 5%</source>
        <translation>Raise the threshold by 5%</translation>
    </message>
    <message>
        <source>Калибровать измерители</source>
        <translation>Calibrate measurers</translation>
    </message>
    <message>
        <source>Принудительный запуск</source>
        <translation>Force start</translation>
    </message>
    <message>
        <source>Запустить измерители, несмотря на несовместимую прошивку</source>
        <translation>Start the measurers despite the incompatible firmware</translation>
    </message>
    <message>
        <source>Отладка</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Кадров в секунду:</source>
        <translation>Frames per second:</translation>
    </message>
    <message>
        <source>Ток (резистор)</source>
        <translation>Current range</translation>
    </message>
    <message>
        <source>250 мкА</source>
        <translation>250 µA</translation>
    </message>
    <message>
        <source>2,5 мА</source>
        <translation>2.5 mA</translation>
    </message>
    <message>
        <source>25 мА</source>
        <translation>25 mA</translation>
    </message>
    <message>
        <source>Напряжение</source>
        <translation>Voltage</translation>
    </message>
    <message>
        <source>1,2 В</source>
        <translation>1.2 V</translation>
    </message>
    <message>
        <source>3,3 В</source>
        <translation>3.3 V</translation>
    </message>
    <message>
        <source>5 В</source>
        <translation>5 V</translation>
    </message>
    <message>
        <source>12 В</source>
        <translation>12 V</translation>
    </message>
    <message>
        <source>Частота</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>1 Гц</source>
        <translation>1 Hz</translation>
    </message>
    <message>
        <source>10 Гц</source>
        <translation>10 Hz</translation>
    </message>
    <message>
        <source>100 Гц</source>
        <translation>100 Hz</translation>
    </message>
    <message>
        <source>1 кГц</source>
        <translation>1 kHz</translation>
    </message>
    <message>
        <source>10 кГц</source>
        <translation>10 kHz</translation>
    </message>
    <message>
        <source>100 кГц</source>
        <translation>100 kHz</translation>
    </message>
    <message>
        <source>Заморозить</source>
        <translation>Freeze</translation>
    </message>
    <message>
        <source>Кривую A</source>
        <translation>Curve A</translation>
    </message>
    <message>
        <source>Кривую B</source>
        <translation>Curve B</translation>
    </message>
    <message>
        <source>Звук</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Включён</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation>Save image</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Write plan</translation>
    </message>
    <message>
        <source>Указать на фото</source>
        <translation>Place on photo</translation>
    </message>
    <message>
        <source>Следующий щелчок по фотографии платы задаёт место показанной точки</source>
        <translation>The next click on the board photo sets the place of the pin on show</translation>
    </message>
    <message>
        <source>Фото платы…</source>
        <translation>Board photo…</translation>
    </message>
    <message>
        <source>Добавить в план фотографию платы</source>
        <translation>Add a photo of the board to the plan</translation>
    </message>
    <message>
        <source>Ещё эталон</source>
        <translation>Another reference</translation>
    </message>
    <message>
        <source>Добавить кривую канала A в показанную точку как ещё один эталон (другая исправная плата)</source>
        <translation>Add the channel A curve to the point shown as another reference (another good board)</translation>
    </message>
    <message>
        <source>Обучить допуск</source>
        <translation>Learn tolerance</translation>
    </message>
    <message>
        <source>Задать порог каждой точки по разбросу её эталонов</source>
        <translation>Set each point&apos;s threshold from the spread of its references</translation>
    </message>
</context>
<context>
    <name>t</name>
    <message>
        <source>Файл плана тестирования не соответствует требуемому формату. Он сохранён под именем %1, начат новый план.</source>
        <translation>The test plan file does not have the required format. It was kept as %1; a new plan was started.</translation>
    </message>
    <message>
        <source>Файл плана тестирования %1 не удалось прочитать и не удалось переименовать. Новый план не создан. Чтобы сохранить файл, извлеките накопитель и воспользуйтесь ПК.</source>
        <translation>The test plan file %1 could not be read and could not be renamed. No new plan was started. To keep the file, remove the drive and use a PC.</translation>
    </message>
    <message>
        <source>Нет сигнатуры точки</source>
        <translation>Pin has no curve</translation>
    </message>
    <message>
        <source>Неизвестный режим точки</source>
        <translation>Unknown pin mode</translation>
    </message>
    <message>
        <source>Дождитесь сигнатуры в новом режиме</source>
        <translation>Wait for a signature in the new mode</translation>
    </message>
    <message>
        <source>A заморожен в другом режиме</source>
        <translation>A is frozen in another mode</translation>
    </message>
    <message>
        <source>План тестирования изменён другой программой. Точка не сохранена, план прочитан заново.</source>
        <translation>The test plan was changed by another program. The pin was not saved; the plan was read again.</translation>
    </message>
    <message>
        <source>Уже в точке %1</source>
        <translation>Already in pin %1</translation>
    </message>
    <message>
        <source>Файл плана тестирования не удалось прочитать: он не соответствует требуемому формату. Открытым остаётся прежний план.</source>
        <translation>The test plan file could not be read: it does not have the required format. The previous plan stays open.</translation>
    </message>
    <message>
        <source>Сохранить план тестирования</source>
        <translation>Save test plan</translation>
    </message>
    <message>
        <source>Открыть план тестирования</source>
        <translation>Open test plan</translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation>Save image</translation>
    </message>
    <message>
        <source>Версия библиотеки </source>
        <translation>Library version </translation>
    </message>
    <message>
        <source>Версия прошивки: </source>
        <translation>Firmware version: </translation>
    </message>
    <message>
        <source>Эта версия библиотеки не подходит для данной прошивки.</source>
        <translation>This library version does not suit this firmware.</translation>
    </message>
    <message>
        <source>Версии прошивок, которые совместимы с данной библиотекой: </source>
        <translation>Firmware versions compatible with this library: </translation>
    </message>
    <message>
        <source>За помощью обращайтесь в техническую поддержку</source>
        <translation>For help, contact the technical support</translation>
    </message>
    <message>
        <source>Норвейл по email адресу </source>
        <translation>of Norveil by e-mail at </translation>
    </message>
    <message>
        <source>Напряжение (В)</source>
        <translation>Voltage (V)</translation>
    </message>
    <message>
        <source>Ток (мА)</source>
        <translation>Current (mA)</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Серийный номер платы:</source>
        <translation>Board serial number:</translation>
    </message>
    <message>
        <source>Проход записан: %1</source>
        <translation>Pass recorded: %1</translation>
    </message>
    <message>
        <source>База результатов недоступна: проход сохранён здесь и будет отправлен позже</source>
        <translation>Results database unreachable: the pass is kept here and will be sent later</translation>
    </message>
    <message>
        <source>Проход не записан: %1</source>
        <translation>Pass not recorded: %1</translation>
    </message>
    <message>
        <source>Отчёт</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>Отчёт о проверке платы по измеренным точкам</source>
        <translation>Report of the board's test from the pins measured</translation>
    </message>
    <message>
        <source>Нет измеренных точек: отчёт пока не о чем писать</source>
        <translation>No pins measured: nothing to report yet</translation>
    </message>
    <message>
        <source>Сохранить отчёт</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>Вставьте флешку: отчёт записывается на неё</source>
        <translation>Insert a USB stick: the report is written to it</translation>
    </message>
    <message>
        <source>Отчёт не записан: %1</source>
        <translation>Report not written: %1</translation>
    </message>
    <message>
        <source>Отчёт записан: %1</source>
        <translation>Report written: %1</translation>
    </message>
    <message>
        <source>Адрес не принят: %1</source>
        <translation>Address not accepted: %1</translation>
    </message>
    <message>
        <source>Настройки не записаны в %1</source>
        <translation>Settings not written to %1</translation>
    </message>
    <message>
        <source>База результатов:</source>
        <translation>Results store:</translation>
    </message>
    <message>
        <source>Задано в командной строке (--results)</source>
        <translation>Given on the command line (--results)</translation>
    </message>
    <message>
        <source>Увеличить</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Уменьшить</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Вся плата</source>
        <translation>Whole board</translation>
    </message>
    <message>
        <source>Вставьте накопитель USB с фотографией платы в корневой папке.</source>
        <translation>Insert a USB drive with the board photo in its root folder.</translation>
    </message>
    <message>
        <source>Не удалось прочитать изображение %1. Подойдёт файл PNG, JPEG или BMP не больше 67 мегапикселей.</source>
        <translation>Cannot read the image %1. A PNG, JPEG or BMP file of at most 67 megapixels will do.</translation>
    </message>
    <message>
        <source>Фотография платы</source>
        <translation>Board photo</translation>
    </message>
    <message>
        <source>На накопителе нет изображений (PNG, JPEG, BMP).</source>
        <translation>There are no images (PNG, JPEG, BMP) on the drive.</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>эталон %1 из %2</source>
        <translation>reference %1 of %2</translation>
    </message>
    <message>
        <source>порог %1%</source>
        <translation>threshold %1%</translation>
    </message>
    <message>
        <source>Не режим эталона</source>
        <translation>Not its mode</translation>
    </message>
    <message>
        <source>Уже %1 эталонов</source>
        <translation>Already %1 refs</translation>
    </message>
</context>
</TS>
